/*
 * Builds and checks file names. split_suffix separates the suffix of the last path component; the
 * chain CSV, JSON side-file and input-name builders then put "_<id + k>" before that suffix.
 * chain_input_names checks that files exist with stat only, and utc_datetime formats the current
 * time.
 */
#include "driver/file_names.hpp"

#include <sys/stat.h>

#include <ctime>
#include <fstream>
#include <filesystem>
#include <stdexcept>

namespace cmdstan {

namespace {
bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size()
         && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}
// Without opening it: opening a FIFO blocks until someone writes to it.
bool exists(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0;
}
}  // namespace

std::pair<std::string, std::string> split_suffix(const std::string& name) {
  const std::size_t slash = name.find_last_of('/');
  const std::size_t dot = name.find_last_of('.');
  // A dot before the last slash belongs to a directory, so "out.d/fit" has no suffix, while
  // "dir/.hidden" splits into "dir/" and ".hidden".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return {name, ""};
  return {name.substr(0, dot), name.substr(dot)};
}

void check_output_name(const std::string& name, const std::string& what) {
  // Ending in ".." rejects "a/.." and also a name such as "fit..".
  if (name.empty() || ends_with(name, "/") || ends_with(name, "..")
      || ends_with(name, "/.") || name == ".")
    throw std::invalid_argument("Ill-formed " + what + " file name: '" + name
                                + "'");
}

std::string chain_csv_name(const std::string& name, int id, int k, int n) {
  auto [base, suffix] = split_suffix(name);
  if (suffix.empty())
    suffix = ".csv";
  // With name "fit", id 1, k 2 and n 4 this gives "fit_3.csv"; with n 1 a name without a suffix
  // just gets ".csv".
  if (n > 1)
    base += "_" + std::to_string(id + k);
  return base + suffix;
}

std::string chain_json_name(const std::string& name, const std::string& tag,
                            int id, int k, int n) {
  std::string base = split_suffix(name).first + tag;
  if (n > 1)
    base += "_" + std::to_string(id + k);
  return base + ".json";
}

std::vector<std::string> chain_input_names(const std::string& name, int id,
                                           int n, const std::string& what) {
  if (n == 1)
    return {name};
  auto [base, suffix] = split_suffix(name);
  if (suffix != ".json" && suffix != ".R")
    throw std::invalid_argument("With several chains the " + what
                                + " file must end in .json or .R: '" + name
                                + "'");
  std::vector<std::string> names;
  // Whether the first chain's numbered file exists decides the form; after that, every chain's
  // numbered file must exist or the call throws.
  if (exists(base + "_" + std::to_string(id) + suffix)) {
    for (int k = 0; k < n; ++k) {
      names.push_back(base + "_" + std::to_string(id + k) + suffix);
      if (!exists(names.back()))
        throw std::invalid_argument("Cannot find the " + what + " file '"
                                    + names.back() + "' of chain "
                                    + std::to_string(id + k));
    }
    return names;
  }
  if (!exists(name))
    throw std::invalid_argument("Cannot find the " + what + " file '" + name
                                + "' nor '" + base + "_" + std::to_string(id)
                                + suffix + "'");
  // Every chain shares the one name, which read_chain_contexts then reads only once.
  return std::vector<std::string>(n, name);
}

std::string utc_datetime() {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  // gmtime_r fills this local tm rather than the shared static storage that gmtime uses.
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc);
  return text;
}

}  // namespace cmdstan
