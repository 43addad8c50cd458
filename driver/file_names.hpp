#ifndef TRELVANE_DRIVER_FILE_NAMES_HPP
#define TRELVANE_DRIVER_FILE_NAMES_HPP

// Naming of output files and of per-chain input files.

#include <string>
#include <vector>

namespace cmdstan {

// The name split at its last suffix ("out/fit.csv" -> "out/fit", ".csv");
// a name without a suffix has an empty one.
std::pair<std::string, std::string> split_suffix(const std::string& name);

// Throws std::invalid_argument when `name` cannot name a file: it ends in
// the path separator, "..", or "/.".
void check_output_name(const std::string& name, const std::string& what);

// The CSV file of chain k (0-based) of n: ".csv" is added when the name has
// no suffix, and with n > 1 "_<id + k>" goes before the suffix.
std::string chain_csv_name(const std::string& name, int id, int k, int n);

// A JSON side file: the output name's base, `tag`, "_<id + k>" when n > 1,
// and ".json" ("output.csv", "_metric" -> "output_metric.json").
std::string chain_json_name(const std::string& name, const std::string& tag,
                            int id, int k, int n);

// Input files for n chains given one name: with n == 1 the name itself;
// otherwise the suffix must be .json or .R, and "<base>_<id + k><suffix>"
// is used for every chain when "<base>_<id><suffix>" exists, else the name
// itself is shared. Throws std::invalid_argument naming the missing file.
std::vector<std::string> chain_input_names(const std::string& name, int id,
                                           int n, const std::string& what);

// The current time as "YYYY-MM-DD HH:MM:SS UTC".
std::string utc_datetime();

}  // namespace cmdstan

#endif
