#ifndef TRELVANE_COMPANIONS_SUMMARY_OPTIONS_HPP
#define TRELVANE_COMPANIONS_SUMMARY_OPTIONS_HPP

// stansummary's command line: options and file names in any order,
// `--name=value`, `--name value`, `-n value` or `-nvalue`; `--` ends the
// options.

#include <string>
#include <vector>

namespace companions {

struct SummaryOptions {
  int sig_figs = 2;
  bool sig_figs_given = false;  // the CSV file then uses it, else 6 digits
  std::vector<std::string> percentile_labels{"5%", "50%", "95%"};
  std::vector<double> probabilities{0.05, 0.5, 0.95};
  int autocorr_chain = 0;  // 1-based; 0 prints no autocorrelations
  std::string csv_filename;
  std::vector<std::string> include_params;  // as printed: `beta[1]`
  std::vector<std::string> files;
  bool help = false;
};

// Throws std::invalid_argument saying which argument is wrong and why.
SummaryOptions parse_summary_options(int argc, const char* argv[]);

// The help text: usage line and one entry per option.
std::string summary_usage();

}  // namespace companions

#endif
