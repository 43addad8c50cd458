// libFuzzer target: the two readers of data and initial-value files. The
// input is read once as JSON and once as an R dump, and whatever was read is
// looked up the way a model does. Exceptions are how the readers reject bad
// input; a crash or a sanitizer report is a bug.
#include "driver/input_limits.hpp"

#include <stan/io/dump.hpp>
#include <stan/io/json/json_data.hpp>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::size_t look_up(const stan::io::var_context& context) {
  std::size_t total = 0;
  std::vector<std::string> names;
  context.names_r(names);
  for (const auto& name : names) {
    total += context.dims_r(name).size();
    total += context.vals_r(name).size();
    total += context.contains_r(name);
  }
  names.clear();
  context.names_i(names);
  for (const auto& name : names) {
    total += context.dims_i(name).size();
    total += context.vals_i(name).size();
    total += context.contains_i(name);
  }
  return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::size_t total = 0;
  // The same checks as the driver makes before the readers run, with a
  // smaller element limit so that one input cannot take gigabytes.
  try {
    cmdstan::check_json_shape(text);
    std::string json_text = text;
    cmdstan::canonical_json_numbers(json_text);
    std::istringstream in(json_text);
    stan::json::json_data json(in);
    total += look_up(json);
  } catch (const std::exception&) {
  }
  try {
    cmdstan::check_dump_sizes(text, 1000000);
    std::istringstream in(text);
    stan::io::dump dump(in);
    total += look_up(dump);
  } catch (const std::exception&) {
  }
  return total == static_cast<std::size_t>(-1) ? 1 : 0;
}
