/*
 * Writes the sampler and convergence sections of the diagnose report, and returns how many
 * problems each found. sampler_checks looks up the treedepth__, divergent__ and energy__ columns
 * by name and runs the matching check on each one present. Each check prints a heading, a verdict
 * and, on failure, advice, then returns whether it failed. convergence_checks takes ESS and R-hat
 * for each column that is not a method column, collects the failing names, and passes both lists
 * to report.
 */
#include "companions/diagnose_checks.hpp"

#include "companions/table_format.hpp"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <sstream>

namespace companions {

namespace {

// E-BFMI strictly below this is reported as low; NaN compares false here, so an energy that cannot
// be judged never counts as a problem.
constexpr double ebfmi_threshold = 0.3;
// Effective draws per draw below which a summary rests on too little.
constexpr double ess_ratio_threshold = 0.001;
// An R-hat that prints as 1.01 at two decimals still passes.
constexpr double rhat_threshold = 1.01499;

// Two decimals in fixed notation, so 0.3 prints as 0.30 and 1.01499 as 1.01.
std::string fixed2(double value) {
  std::ostringstream out;
  out << std::fixed << std::setprecision(2) << value;
  return out.str();
}

// Index of the column in names(), or -1 when it is absent, which makes sampler_checks skip that
// check.
int find_column(const DrawSet& draws, const std::string& name) {
  const std::vector<std::string>& names = draws.names();
  const auto it = std::find(names.begin(), names.end(), name);
  return it == names.end() ? -1 : static_cast<int>(it - names.begin());
}

// Counts are out of every draw of every chain, so a share never passes
// 100%.
std::string share(long n, long total, const std::string& what) {
  // For example, share(12, 4000, "transitions") gives "12 of 4000 transitions (0.30%)".
  return std::to_string(n) + " of " + std::to_string(total) + " " + what
         + " (" + fixed2(100.0 * n / total) + "%)";
}

bool check_treedepth(const DrawSet& draws, int column, std::ostream& out) {
  const int depth = draws.settings().max_depth;
  const Eigen::MatrixXd d = draws.draws(column);
  // A transition counts when its depth reaches max_depth from the first file's settings; with the
  // default of 10, depth 10 counts and depth 9 does not.
  const long hits = (d.array() >= depth).count();
  out << "Checking tree depth.\n";
  if (hits == 0)
    out << "No transition reached the maximum tree depth of " << depth
        << ".\n";
  else
    out << share(hits, d.size(), "transitions")
        << " stopped at the maximum tree depth of " << depth << " (2^"
        << depth << " leapfrog steps).\n"
        << "Their trajectories ended before turning back, which slows "
           "exploration;\n"
        << "raise max_depth, or look for strongly correlated parameters.\n";
  out << '\n';
  return hits > 0;
}

bool check_divergences(const DrawSet& draws, int column, std::ostream& out) {
  const Eigen::MatrixXd d = draws.draws(column);
  const long divergent = (d.array() != 0).count();
  out << "Checking for divergent transitions.\n";
  if (divergent == 0)
    out << "No divergent transitions.\n";
  else
    out << share(divergent, d.size(), "transitions") << " diverged.\n"
        << "The sampler met curvature its step size could not follow, so "
           "the draws may be biased.\n"
        << "Raise adapt delta= towards 1 for smaller steps, or "
           "reparameterise the model\n"
        << "(a non-centred form for hierarchical scales, for example).\n";
  out << '\n';
  return divergent > 0;
}

// Energy Bayesian fraction of missing information over all chains, taken
// one after another: mean squared change of energy from one transition to
// the next, over the variance of the energy.
bool check_ebfmi(const DrawSet& draws, int column, std::ostream& out) {
  const Eigen::MatrixXd d = draws.draws(column);
  // Columns are chains and Eigen stores them column by column, so this view lays the chains end to
  // end without copying.
  const Eigen::Map<const Eigen::VectorXd> energy(d.data(), d.size());
  const long n = energy.size();
  double ebfmi = NAN;
  // With one draw or none there is no jump, and a constant energy gives 0/0, also NaN. Example:
  // energies 1, 3, 1, 3 give jumps 12/3 = 4 and variance 4/3, so E-BFMI is 3.
  if (n > 1) {
    const double jumps
        = (energy.tail(n - 1) - energy.head(n - 1)).squaredNorm() / (n - 1);
    const double variance
        = (energy.array() - energy.mean()).square().sum() / (n - 1);
    ebfmi = jumps / variance;
  }
  out << "Checking E-BFMI (energy Bayesian fraction of missing "
         "information).\n";
  const bool low = ebfmi < ebfmi_threshold;
  if (std::isnan(ebfmi))
    out << "E-BFMI cannot be computed: the energy does not vary.\n";
  else if (!low)
    out << "E-BFMI is " << fixed2(ebfmi) << ", above the threshold of "
        << fixed2(ebfmi_threshold) << ".\n";
  else
    out << "E-BFMI is " << fixed2(ebfmi) << ", below the threshold of "
        << fixed2(ebfmi_threshold)
        << ": the sampler may not reach the posterior's tails.\n"
        << "Reparameterising the model may help.\n";
  out << '\n';
  return low;
}

// One convergence check over the model outputs: who fails (the names are
// written straight out, not gathered into one more string), and how many
// could not be judged at all (constant or non-finite draws, too few draws).
void report(const std::string& measure,
            const std::vector<const std::string*>& failed, int unknown,
            const std::string& failure, const std::string& advice,
            std::ostream& out) {
  // When some outputs are unknown, the verdict is narrowed to those that could be computed, and
  // their number follows on its own line.
  if (failed.empty()) {
    out << measure << " is satisfactory for every model output"
        << (unknown > 0 ? " where it can be computed" : "") << ".\n";
  } else {
    out << measure << " " << failure << " for:\n  ";
    for (std::size_t k = 0; k < failed.size(); ++k)
      out << (k == 0 ? "" : ", ") << *failed[k];
    out << '\n' << advice << '\n';
  }
  if (unknown > 0)
    out << "It cannot be computed for " << count(unknown, "output")
        << ": their draws are constant or not finite, or too few.\n";
  out << '\n';
}

}  // namespace

int convergence_checks(const DrawSet& draws, std::ostream& out) {
  // These are pointers into draws.names(), valid while draws lives; report writes the names
  // through them.
  std::vector<const std::string*> low_ess, high_rhat;
  int unknown_ess = 0, unknown_rhat = 0;
  const long total = static_cast<long>(draws.num_draws()) * draws.num_chains();
  for (std::size_t j = 0; j < draws.names().size(); ++j) {
    const std::string& name = draws.names()[j];
    if (is_method_column(name))
      continue;
    const ColumnSummary s = draws.convergence(static_cast<int>(j));
    // The smaller of bulk and tail ESS decides. A NaN fails both comparisons below, so an output
    // whose ess or rhat is NaN is counted as unknown, never as failing.
    const double ess = std::min(s.ess_bulk, s.ess_tail);
    unknown_ess += std::isnan(ess);
    unknown_rhat += std::isnan(s.rhat);
    // Example: 1000 draws in each of 4 chains give a total of 4000, so an ESS below 4 fails.
    if (ess / total < ess_ratio_threshold)
      low_ess.push_back(&name);
    // An R-hat of 1.0149 passes and 1.015 fails, matching the printed limit of 1.01.
    if (s.rhat > rhat_threshold)
      high_rhat.push_back(&name);
  }
  report("Effective sample size", low_ess, unknown_ess,
         "is below " + fixed2(100 * ess_ratio_threshold) + "% of the "
             + std::to_string(total) + " draws",
         "Their summaries rest on very few independent draws; run longer "
         "chains or reparameterise.",
         out);
  report("Split R-hat", high_rhat, unknown_rhat, "is above 1.01",
         "The chains disagree about them: they have not mixed, or not yet "
         "converged.\nRun longer chains, and look for several modes or "
         "weakly identified parameters.",
         out);
  // An output that fails both measures counts twice.
  return static_cast<int>(low_ess.size() + high_rhat.size());
}

int sampler_checks(const DrawSet& draws, std::ostream& out) {
  using Check = bool (*)(const DrawSet&, int, std::ostream&);
  const std::pair<const char*, Check> checks[]
      = {{"treedepth__", check_treedepth},
         {"divergent__", check_divergences},
         {"energy__", check_ebfmi}};
  int problems = 0;
  // Each check whose column is present adds at most one problem, so the result lies between 0 and
  // 3.
  for (const auto& [name, check] : checks) {
    const int column = find_column(draws, name);
    if (column >= 0)
      problems += check(draws, column, out);
  }
  return problems;
}

}  // namespace companions
