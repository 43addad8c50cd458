// diagnose: checks the transitions of Stan's HMC sampler (tree depth,
// divergences, E-BFMI) and the convergence of every model output
// (effective sample size, split R-hat) in Stan CSV files, and says what to
// try when a check fails. Problems are findings, not errors: the exit
// status is 0 whenever the files could be read.

#include "companions/diagnose_checks.hpp"
#include "companions/draw_set.hpp"
#include "companions/program_main.hpp"
#include "companions/table_format.hpp"

#include <stdexcept>

namespace companions {
namespace {

const char* usage =
    "Usage: diagnose file.csv...\n"
    "Checks the draws in Stan CSV files, one chain per file: transitions "
    "that hit\nthe maximum tree depth, divergent transitions, E-BFMI, "
    "effective sample size and\nsplit R-hat.\n";

int diagnose(int argc, const char* argv[], CheckedOutput& out) {
  std::vector<std::string> files;
  for (int k = 1; k < argc; ++k) {
    const std::string token = argv[k];
    if (token == "--help" || token == "-h") {
      out << usage;
      return 0;
    }
    if (token.size() > 1 && token[0] == '-')
      throw std::invalid_argument("unknown option '" + token
                                  + "'; diagnose takes only file names");
    files.push_back(token);
  }
  if (files.empty()) {
    out << usage << '\n';
    return 0;
  }
  const DrawSet draws(files);
  out << "Checking " << count(draws.num_chains(), "chain") << " of "
      << count(draws.num_draws(), "draw") << " each, model "
      << draws.settings().model << ".\n\n";
  int problems = sampler_checks(draws, out);
  problems += convergence_checks(draws, out);
  out << (problems == 0 ? "Diagnosis complete: no problems found.\n"
                        : "Diagnosis complete.\n");
  return 0;
}

}  // namespace
}  // namespace companions

int main(int argc, const char* argv[]) {
  return companions::program_main("diagnose", companions::diagnose, argc,
                                  argv);
}
