// stansummary: the posterior summary table of Stan CSV files, printed and
// optionally written as CSV (the file CmdStanPy's summary() reads).

#include "companions/draw_set.hpp"
#include "companions/program_main.hpp"
#include "companions/summary_options.hpp"
#include "companions/summary_report.hpp"
#include "companions/summary_table.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace companions {
namespace {

SummaryOptions checked_options(int argc, const char* argv[]) {
  SummaryOptions o;
  try {
    o = parse_summary_options(argc, argv);
    if (o.help)
      return o;
    if (o.files.empty())
      throw std::invalid_argument("no CSV files to summarise");
    if (o.autocorr_chain > static_cast<int>(o.files.size()))
      throw std::invalid_argument(
          "--autocorr asks for chain " + std::to_string(o.autocorr_chain)
          + ", but there are " + std::to_string(o.files.size())
          + " files, one chain each");
  } catch (const std::invalid_argument& e) {
    throw std::invalid_argument(std::string(e.what())
                                + "\n(stansummary --help lists the options)");
  }
  // Refused rather than overwritten: the name may be someone's file.
  if (!o.csv_filename.empty() && std::filesystem::exists(o.csv_filename))
    throw std::invalid_argument("--csv_filename '" + o.csv_filename
                                + "' exists already; name a new file");
  return o;
}

// Written only once everything is computed, and removed again if writing
// fails, so that a failed run leaves no file behind.
void write_csv_file(const std::string& path, const SummaryTable& table,
                    const SummaryOptions& o,
                    const std::vector<std::string>& comments) {
  std::ofstream out(path);
  if (out) {
    write_csv_table(out, table, o.sig_figs_given ? o.sig_figs : 6);
    for (const std::string& line : comments)
      out << "# " << line << '\n';
    out.close();
  }
  if (!out) {
    std::remove(path.c_str());
    throw std::invalid_argument("cannot write the CSV file '" + path + "'");
  }
}

int summarise(int argc, const char* argv[]) {
  if (argc == 1) {
    std::cout << summary_usage();
    return 1;
  }
  const SummaryOptions o = checked_options(argc, argv);
  if (o.help) {
    std::cout << summary_usage();
    return 0;
  }
  const DrawSet draws(o.files);
  const SummaryTable table = summary_table(draws, o);

  std::vector<std::string> comments = run_description(draws);
  std::ostringstream text;
  for (const std::string& line : comments)
    text << line << '\n';
  print_table(text, table, o.sig_figs);
  text << '\n';
  const std::vector<std::string> footer = table_footer(draws);
  for (const std::string& line : footer)
    text << line << '\n';
  if (o.autocorr_chain > 0) {
    text << '\n';
    print_autocorrelations(text, draws, o.autocorr_chain);
  }

  if (!o.csv_filename.empty()) {
    comments.insert(comments.end(), footer.begin(), footer.end());
    write_csv_file(o.csv_filename, table, o, comments);
  }
  std::cout << text.str() << std::flush;
  return 0;
}

}  // namespace
}  // namespace companions

int main(int argc, const char* argv[]) {
  return companions::program_main("stansummary", companions::summarise, argc,
                                  argv);
}
