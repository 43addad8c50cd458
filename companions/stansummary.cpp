// stansummary: the posterior summary table of Stan CSV files, printed and
// optionally written as CSV (the file CmdStanPy's summary() reads).

#include "companions/draw_set.hpp"
#include "companions/program_main.hpp"
#include "companions/summary_options.hpp"
#include "companions/summary_report.hpp"
#include "companions/summary_table.hpp"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace companions {
namespace {

std::invalid_argument csv_file_exists(const std::string& path) {
  return std::invalid_argument("--csv_filename '" + path
                               + "' exists already; name a new file");
}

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
    throw csv_file_exists(o.csv_filename);
  return o;
}

// Written only once everything is computed, and removed again if writing
// it (or then the table) fails, so that a failed run leaves no file behind.
void write_csv_file(const std::string& path, const SummaryTable& table,
                    const SummaryOptions& o,
                    const std::vector<std::string>& comments) {
  const std::string what = "the CSV file '" + path + "'";
  // O_EXCL: not even a file made since the check above is replaced.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                        0666);
  if (fd < 0) {
    if (errno == EEXIST)
      throw csv_file_exists(path);
    throw std::invalid_argument("cannot write " + what + ": "
                                + std::strerror(errno));
  }
  try {
    CheckedOutput out(fd, true, what);
    write_csv_table(out, table, o.sig_figs_given ? o.sig_figs : 6);
    for (const std::string& line : comments)
      out << "# " << line << '\n';
    out.finish();
  } catch (...) {
    std::remove(path.c_str());
    throw;
  }
}

void print_summary(std::ostream& out, const DrawSet& draws,
                   const SummaryTable& table, const SummaryOptions& o,
                   const std::vector<std::string>& head,
                   const std::vector<std::string>& footer) {
  for (const std::string& line : head)
    out << line << '\n';
  print_table(out, table, o.sig_figs);
  out << '\n';
  for (const std::string& line : footer)
    out << line << '\n';
  if (o.autocorr_chain > 0) {
    out << '\n';
    print_autocorrelations(out, draws, o.autocorr_chain);
  }
}

int summarise(int argc, const char* argv[], CheckedOutput& out) {
  if (argc == 1) {
    out << summary_usage();
    return 1;
  }
  const SummaryOptions o = checked_options(argc, argv);
  if (o.help) {
    out << summary_usage();
    return 0;
  }
  const DrawSet draws(o.files);
  const SummaryTable table = summary_table(draws, o);
  const std::vector<std::string> head = run_description(draws);
  const std::vector<std::string> footer = table_footer(draws);

  if (!o.csv_filename.empty()) {
    std::vector<std::string> comments = head;
    comments.insert(comments.end(), footer.begin(), footer.end());
    write_csv_file(o.csv_filename, table, o, comments);
  }
  // The table goes out as it is formatted, never held whole in memory; a
  // failed write still leaves no CSV file behind.
  try {
    print_summary(out, draws, table, o, head, footer);
    out.finish();
  } catch (...) {
    if (!o.csv_filename.empty())
      std::remove(o.csv_filename.c_str());
    throw;
  }
  return 0;
}

}  // namespace
}  // namespace companions

int main(int argc, const char* argv[]) {
  return companions::program_main("stansummary", companions::summarise, argc,
                                  argv);
}
