#include "driver/run_context.hpp"

#include <stdexcept>

namespace cmdstan {

// Placeholder until the method is wired to its service.
int run_pathfinder(RunContext&) {
  throw std::invalid_argument("Method 'pathfinder' is not available in this program yet.");
}

}  // namespace cmdstan
