// libFuzzer target: the reader of metric files (metric_file=), a JSON file
// of which only inv_metric is read, then taken as a diagonal and as a dense
// inverse metric of 1 to 3 parameters and checked as the sampler checks it.
// Exceptions are how bad input is rejected; a crash or a sanitizer report
// is a bug.
#include "driver/data_input.hpp"

#include <stan/callbacks/logger.hpp>
#include <stan/services/util/read_dense_inv_metric.hpp>
#include <stan/services/util/read_diag_inv_metric.hpp>
#include <stan/services/util/validate_dense_inv_metric.hpp>
#include <stan/services/util/validate_diag_inv_metric.hpp>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  stan::callbacks::logger quiet;
  double total = 0;
  try {
    auto context = cmdstan::parse_var_context(text, true, "inv_metric");
    for (std::size_t n = 1; n <= 3; ++n) {
      try {
        auto diag = stan::services::util::read_diag_inv_metric(*context, n, quiet);
        stan::services::util::validate_diag_inv_metric(diag, quiet);
        total += diag.sum();
      } catch (const std::exception&) {
      }
      try {
        auto dense
            = stan::services::util::read_dense_inv_metric(*context, n, quiet);
        stan::services::util::validate_dense_inv_metric(dense, quiet);
        total += dense.sum();
      } catch (const std::exception&) {
      }
    }
  } catch (const std::exception&) {
  }
  return total == 0.5 ? 1 : 0;
}
