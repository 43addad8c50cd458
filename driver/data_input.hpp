#ifndef TRELVANE_DRIVER_DATA_INPUT_HPP
#define TRELVANE_DRIVER_DATA_INPUT_HPP

// Reading named values (data, initial values, parameter sets) from JSON or
// R dump files into a var_context.

#include <stan/io/var_context.hpp>

#include <iosfwd>
#include <memory>
#include <string>

namespace cmdstan {

// True when the last suffix of `path` is exactly ".json".
bool is_json_file(const std::string& path);

// Reads `path` as JSON (a ".json" name) or as an R dump (any other name,
// with a deprecation warning on `warnings`). An empty path gives an empty
// context. Throws std::invalid_argument, naming the file and `what` it
// holds, when the file cannot be opened or parsed.
std::unique_ptr<stan::io::var_context> read_var_context(
    const std::string& path, const std::string& what, std::ostream& warnings);

}  // namespace cmdstan

#endif
