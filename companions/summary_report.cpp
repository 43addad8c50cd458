/*
 * Builds the text above and below the summary table and prints the autocorrelation block, reading
 * one DrawSet without changing it. run_description gives the model, the chain and draw counts and,
 * when any time is positive, a warm-up line and a sampling line from phase_line. table_footer
 * names the method and explains ESS and R-hat; both return lines without newlines.
 */
#include "companions/summary_report.hpp"

#include "companions/table_format.hpp"

#include <algorithm>
#include <iomanip>
#include <sstream>

namespace companions {

namespace {

// Seconds at two significant figures, as the table would print them.
std::string seconds(double t) { return format_value(t, false, 2); }

// One phase's times: each chain in seconds, the sum in a readable unit.
std::string phase_line(const std::string& phase,
                       const std::vector<double>& times) {
  // The sum is converted to the largest unit it exceeds: four chains of 1200 seconds total 4800,
  // above 3600, so the total reads 1.3 hours while each chain stays in seconds.
  double total = 0;
  for (double t : times)
    total += t;
  std::string unit = "seconds";
  if (total > 3600) {
    total /= 3600;
    unit = "hours";
  } else if (total > 60) {
    total /= 60;
    unit = "minutes";
  }
  // One chain has nothing to list, so only the converted total is shown.
  if (times.size() == 1)
    return phase + " took " + seconds(total) + " " + unit;
  std::string each;
  for (double t : times)
    each += (each.empty() ? "" : ", ") + seconds(t);
  return phase + " took (" + each + ") seconds, " + seconds(total) + " "
         + unit + " in all";
}

}  // namespace

std::vector<std::string> run_description(const DrawSet& draws) {
  const RunSettings& run = draws.settings();
  std::vector<std::string> lines{"Model: " + run.model};
  const std::string chains = count(draws.num_chains(), "chain");
  // Only sampling reports iteration settings; any other method gets chains and draws alone, e.g.
  // `1 chain of 1000 draws.`
  if (run.method == "sample")
    lines.push_back(chains + ", each with iter=" + std::to_string(run.num_samples)
                    + "; warmup=" + std::to_string(run.num_warmup)
                    + "; thin=" + std::to_string(run.thin) + "; "
                    + count(draws.num_draws(), "draw") + " kept.");
  else
    lines.push_back(chains + " of " + count(draws.num_draws(), "draw") + ".");
  lines.push_back("");

  std::vector<double> warmup, sampling;
  for (const ChainTiming& t : draws.timing()) {
    warmup.push_back(t.warmup);
    sampling.push_back(t.sampling);
  }
  // Unless some chain has a positive time in either phase, both time lines and their blank line
  // are left out.
  const auto positive = [](double t) { return t > 0; };
  if (std::any_of(warmup.begin(), warmup.end(), positive)
      || std::any_of(sampling.begin(), sampling.end(), positive)) {
    lines.push_back(phase_line("Warm-up", warmup));
    lines.push_back(phase_line("Sampling", sampling));
    lines.push_back("");
  }
  return lines;
}

std::vector<std::string> table_footer(const DrawSet& draws) {
  const RunSettings& run = draws.settings();
  std::string method = run.method.empty() ? "an unnamed method" : run.method;
  if (!run.algorithm.empty())
    method += ": " + run.algorithm;
  // The engine is named only for hmc, giving e.g. `Draws made by sample: hmc with nuts.`
  if (!run.engine.empty() && run.algorithm == "hmc")
    method += " with " + run.engine;
  return {"Draws made by " + method + ".",
          "ESS_bulk and ESS_tail are the effective sample sizes of the bulk "
          "and of the 5% and 95% tails;",
          "R_hat is the larger of the bulk and tail split R-hat, 1.00 once "
          "the chains agree."};
}

void print_autocorrelations(std::ostream& out, const DrawSet& draws,
                            int chain) {
  const std::vector<std::string>& names = draws.names();
  // Room for -0.123 and a gap, and for every name that can be aligned.
  const std::size_t width = std::max<std::size_t>(8, name_column_width(names));
  // 1000 draws give lags up to 999; the 4 digits of 1000 plus a blank make 5.
  const int lag_width = std::max<int>(
      4, static_cast<int>(std::to_string(draws.num_draws()).size()) + 1);

  std::vector<Eigen::VectorXd> columns;
  // Every column is computed before any output, and chain is turned into the 0-based index the
  // DrawSet takes.
  for (std::size_t j = 0; j < names.size(); ++j)
    columns.push_back(draws.autocorrelation(chain - 1, static_cast<int>(j)));
  out << "Autocorrelations of chain " << chain << ":\n\n"
      << std::setw(lag_width) << "Lag";
  for (const std::string& name : names)
    put_name_right(out, name, width);
  // Fixed notation with three decimals stays set on `out` after this function returns.
  out << '\n' << std::fixed << std::setprecision(3);
  // One row per lag from 0 to num_draws - 1, so each autocorrelation vector must hold at least
  // num_draws entries.
  for (int lag = 0; lag < draws.num_draws(); ++lag) {
    out << std::setw(lag_width) << lag;
    for (const Eigen::VectorXd& c : columns)
      out << std::setw(width) << c(lag);
    out << '\n';
  }
  out << '\n';
}

}  // namespace companions
