#include "driver/run_context.hpp"

#include <stdexcept>

namespace cmdstan {

// Placeholder until the method is wired to its service.
int run_generate_quantities(RunContext&) {
  throw std::invalid_argument("Method 'generate_quantities' is not available in this program yet.");
}

}  // namespace cmdstan
