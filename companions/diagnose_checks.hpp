#ifndef TRELVANE_COMPANIONS_DIAGNOSE_CHECKS_HPP
#define TRELVANE_COMPANIONS_DIAGNOSE_CHECKS_HPP

// diagnose's checks. Each writes its part of the report, a few lines and
// what to try when a check fails, and returns the number of problems found.

#include "companions/draw_set.hpp"

#include <ostream>

namespace companions {

// Tree depth, divergences and E-BFMI of Stan's HMC sampler, each only when
// the files have its column (treedepth__, divergent__, energy__). Counts
// are out of every draw of every chain.
int sampler_checks(const DrawSet& draws, std::ostream& out);

// Effective sample size and split R-hat of every model output. An output
// that cannot be judged (constant or non-finite draws, too few draws) never
// fails; the report says how many there are.
int convergence_checks(const DrawSet& draws, std::ostream& out);

}  // namespace companions

#endif
