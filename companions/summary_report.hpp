#ifndef TRELVANE_COMPANIONS_SUMMARY_REPORT_HPP
#define TRELVANE_COMPANIONS_SUMMARY_REPORT_HPP

// The text around stansummary's table: what was run and how long it took
// above it, how to read it below it, and the optional autocorrelations.
// The CSV file repeats the lines above and below as comments.

#include "companions/draw_set.hpp"

#include <ostream>
#include <string>
#include <vector>

namespace companions {

// Model, chains and draws, then (when the files report any) warm-up and
// sampling times, with an empty line after each part.
std::vector<std::string> run_description(const DrawSet& draws);

// The method that made the draws and what ESS and R-hat mean.
std::vector<std::string> table_footer(const DrawSet& draws);

// Chain `chain` (1-based): one row per lag, one column per CSV column.
void print_autocorrelations(std::ostream& out, const DrawSet& draws,
                            int chain);

}  // namespace companions

#endif
