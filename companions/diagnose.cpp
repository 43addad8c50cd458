// diagnose: checks the transitions of Stan's HMC sampler (tree depth,
// divergences, E-BFMI) and the convergence of every model output
// (effective sample size, split R-hat) in Stan CSV files, and says what to
// try when a check fails. Problems are findings, not errors: the exit
// status is 0 whenever the files could be read.

#include "companions/draw_set.hpp"
#include "companions/program_main.hpp"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace companions {
namespace {

constexpr double ebfmi_threshold = 0.3;
// Effective draws per draw below which a summary rests on too little.
constexpr double ess_ratio_threshold = 0.001;
// An R-hat that prints as 1.01 at two decimals still passes.
constexpr double rhat_threshold = 1.01499;

const char* usage =
    "Usage: diagnose file.csv...\n"
    "Checks the draws in Stan CSV files, one chain per file: transitions "
    "that hit\nthe maximum tree depth, divergent transitions, E-BFMI, "
    "effective sample size and\nsplit R-hat.\n";

std::string fixed2(double value) {
  std::ostringstream out;
  out << std::fixed << std::setprecision(2) << value;
  return out.str();
}

int find_column(const DrawSet& draws, const std::string& name) {
  const std::vector<std::string>& names = draws.names();
  const auto it = std::find(names.begin(), names.end(), name);
  return it == names.end() ? -1 : static_cast<int>(it - names.begin());
}

// Counts are out of every draw of every chain, so a share never passes
// 100%.
std::string share(long n, long total, const std::string& what) {
  return std::to_string(n) + " of " + std::to_string(total) + " " + what
         + " (" + fixed2(100.0 * n / total) + "%)";
}

bool check_treedepth(const DrawSet& draws, int column, std::ostream& out) {
  const int depth = draws.settings().max_depth;
  const Eigen::MatrixXd d = draws.draws(column);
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
  const Eigen::Map<const Eigen::VectorXd> energy(d.data(), d.size());
  const long n = energy.size();
  double ebfmi = NAN;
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

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names)
    text += (text.empty() ? "" : ", ") + name;
  return text;
}

std::string count(long n, const std::string& noun) {
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

// One convergence check over the model outputs: who fails, and how many
// could not be judged at all (constant or non-finite draws, too few draws).
void report(const std::string& measure, const std::vector<std::string>& failed,
            int unknown, const std::string& failure,
            const std::string& advice, std::ostream& out) {
  if (failed.empty())
    out << measure << " is satisfactory for every model output"
        << (unknown > 0 ? " where it can be computed" : "") << ".\n";
  else
    out << measure << " " << failure << " for:\n  " << joined(failed) << '\n'
        << advice << '\n';
  if (unknown > 0)
    out << "It cannot be computed for " << count(unknown, "output")
        << ": their draws are constant or not finite, or too few.\n";
  out << '\n';
}

// Effective sample size and split R-hat of every model output. NaN (an
// output that cannot be judged) never fails a check.
int check_convergence(const DrawSet& draws, std::ostream& out) {
  std::vector<std::string> low_ess, high_rhat;
  int unknown_ess = 0, unknown_rhat = 0;
  const long total = static_cast<long>(draws.num_draws()) * draws.num_chains();
  for (std::size_t j = 0; j < draws.names().size(); ++j) {
    const std::string& name = draws.names()[j];
    if (is_method_column(name))
      continue;
    const ColumnSummary s = draws.convergence(static_cast<int>(j));
    const double ess = std::min(s.ess_bulk, s.ess_tail);
    unknown_ess += std::isnan(ess);
    unknown_rhat += std::isnan(s.rhat);
    if (ess / total < ess_ratio_threshold)
      low_ess.push_back(name);
    if (s.rhat > rhat_threshold)
      high_rhat.push_back(name);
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
  return static_cast<int>(low_ess.size() + high_rhat.size());
}

int diagnose(int argc, const char* argv[]) {
  std::vector<std::string> files;
  for (int k = 1; k < argc; ++k) {
    const std::string token = argv[k];
    if (token == "--help" || token == "-h") {
      std::cout << usage;
      return 0;
    }
    if (token.size() > 1 && token[0] == '-')
      throw std::invalid_argument("unknown option '" + token
                                  + "'; diagnose takes only file names");
    files.push_back(token);
  }
  if (files.empty()) {
    std::cout << usage << '\n';
    return 0;
  }
  const DrawSet draws(files);

  std::ostringstream out;
  out << "Checking " << count(draws.num_chains(), "chain") << " of "
      << count(draws.num_draws(), "draw") << " each, model "
      << draws.settings().model << ".\n\n";
  int problems = 0;
  using Check = bool (*)(const DrawSet&, int, std::ostream&);
  const std::pair<const char*, Check> sampler_checks[]
      = {{"treedepth__", check_treedepth},
         {"divergent__", check_divergences},
         {"energy__", check_ebfmi}};
  for (const auto& [name, check] : sampler_checks) {
    const int column = find_column(draws, name);
    if (column >= 0)
      problems += check(draws, column, out);
  }
  problems += check_convergence(draws, out);
  out << (problems == 0 ? "Diagnosis complete: no problems found.\n"
                        : "Diagnosis complete.\n");
  std::cout << out.str() << std::flush;
  return 0;
}

}  // namespace
}  // namespace companions

int main(int argc, const char* argv[]) {
  return companions::program_main("diagnose", companions::diagnose, argc,
                                  argv);
}
