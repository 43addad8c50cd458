#include "driver/run_context.hpp"

#include <stdexcept>

namespace cmdstan {

// Placeholder until the method is wired to its service.
int run_variational(RunContext&) {
  throw std::invalid_argument("Method 'variational' is not available in this program yet.");
}

}  // namespace cmdstan
