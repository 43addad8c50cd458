#include "driver/run_context.hpp"

#include <stdexcept>

namespace cmdstan {

// Placeholder until the method is wired to its service.
int run_laplace(RunContext&) {
  throw std::invalid_argument("Method 'laplace' is not available in this program yet.");
}

}  // namespace cmdstan
