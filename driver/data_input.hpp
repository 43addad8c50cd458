#ifndef TRELVANE_DRIVER_DATA_INPUT_HPP
#define TRELVANE_DRIVER_DATA_INPUT_HPP

// Reading named values (data, initial values, parameter sets) from JSON or
// R dump files into a var_context.

#include <stan/io/var_context.hpp>

#include <fstream>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace cmdstan {

using ContextPtr = std::shared_ptr<stan::io::var_context>;

// Opens the input file `path` for reading. Throws std::invalid_argument,
// naming the file and `what` it holds, when it cannot be opened or is not
// a regular file once symlinks are followed: a device such as /dev/zero
// would be read until memory runs out, a FIFO could block for ever.
std::ifstream open_input_file(const std::string& path, const std::string& what);

// True when the last suffix of `path` is exactly ".json".
bool is_json_file(const std::string& path);

// Reads `path` as JSON (a ".json" name) or as an R dump (any other name,
// with a deprecation warning on `warnings`). An empty path gives an empty
// context. With `only` set, a JSON file's other top-level members are
// dropped unread, whatever their type (a saved metric's metric_type is a
// string, which the reader would reject). Throws std::invalid_argument,
// naming the file and `what` it holds, when the file cannot be opened or
// parsed.
std::unique_ptr<stan::io::var_context> read_var_context(
    const std::string& path, const std::string& what, std::ostream& warnings,
    const std::string& only = "");

// The values in `text`, read as read_var_context reads a file: as JSON when
// `json`, otherwise as an R dump. Throws what the checks and readers throw.
std::unique_ptr<stan::io::var_context> parse_var_context(
    std::string text, bool json, const std::string& only = "");

// One context per chain for an input given once for n chains (see
// chain_input_names), read as read_var_context does with its warnings on
// standard error; an empty name gives empty contexts. With `files` set, the
// name of the file read for each chain goes there.
std::vector<ContextPtr> read_chain_contexts(
    const std::string& name, int id, int n, const std::string& what,
    const std::string& only = "", std::vector<std::string>* files = nullptr);

}  // namespace cmdstan

#endif
