// libFuzzer target: the readers of Stan CSV files given as inputs, the
// stored draws of generate_quantities and log_prob (fitted_params,
// constrained_params) and the optimize output that laplace takes as its
// mode. The input is read by both, against a small set of parameter names.
// Exceptions are how the readers reject bad input; a crash or a sanitizer
// report is a bug.
#include "driver/draws_input.hpp"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // Short names, so that the fuzzer finds headers that match them.
  static const std::vector<std::string> names{"a", "b.1", "b.2"};
  double total = 0;
  try {
    std::istringstream in(text);
    total += cmdstan::read_parameter_draws(in, "draws", names).sum();
  } catch (const std::exception&) {
  }
  try {
    std::istringstream in(text);
    for (double v : cmdstan::read_mode_values(in, "mode", names))
      total += v;
  } catch (const std::exception&) {
  }
  return total == 0.5 ? 1 : 0;
}
