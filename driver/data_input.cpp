#include "driver/data_input.hpp"

#include "driver/input_limits.hpp"

#include <stan/io/dump.hpp>
#include <stan/io/empty_var_context.hpp>
#include <stan/io/json/json_data.hpp>

#include <cctype>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <stdexcept>

namespace cmdstan {

namespace {
// The readers' messages span lines; the report is one line.
std::string one_line(const std::string& text) {
  std::string out;
  bool space = false;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      space = !out.empty();
      continue;
    }
    if (space)
      out += ' ';
    space = false;
    out += c;
  }
  return out;
}
}  // namespace

bool is_json_file(const std::string& path) {
  const std::string suffix = ".json";
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return false;
  return path.compare(dot, std::string::npos, suffix) == 0;
}

std::unique_ptr<stan::io::var_context> read_var_context(
    const std::string& path, const std::string& what, std::ostream& warnings) {
  if (path.empty())
    return std::make_unique<stan::io::empty_var_context>();
  std::ifstream in(path);
  if (!in)
    throw std::invalid_argument("Cannot open " + what + " file '" + path
                                + "'");
  try {
    // Read whole first, so that text the readers cannot survive or would
    // misread (see input_limits.hpp) is dealt with before they see it.
    std::string text{std::istreambuf_iterator<char>(in),
                     std::istreambuf_iterator<char>()};
    if (is_json_file(path)) {
      check_json_nesting(text);
      plain_json_zeros(text);
      std::istringstream stream(text);
      return std::make_unique<stan::json::json_data>(stream);
    }
    warnings << "Warning: reading " << what << " file '" << path
             << "' as R dump; this format is deprecated, please use JSON "
                "(a file name ending in .json)."
             << std::endl;
    check_dump_sizes(text);
    std::istringstream stream(text);
    return std::make_unique<stan::io::dump>(stream);
  } catch (const std::exception& e) {
    throw std::invalid_argument("Error reading " + what + " file '" + path
                                + "': " + one_line(e.what()));
  }
}

}  // namespace cmdstan
