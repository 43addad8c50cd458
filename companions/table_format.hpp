#ifndef TRELVANE_COMPANIONS_TABLE_FORMAT_HPP
#define TRELVANE_COMPANIONS_TABLE_FORMAT_HPP

// Numbers in the programs' text. In stansummary's table each value asks
// for a fixed-notation layout holding `sig` significant figures; a column
// whose values all fit in a narrow fixed layout prints them so, each with
// its own decimals, and a column that would be wide prints in scientific
// notation instead.

#include <string>
#include <vector>

namespace companions {

struct FixedLayout {
  int width, decimals;
};

// 0.052 -> 5 wide, 3 decimals (`0.052`); 3.5 -> 3, 1; 1062 -> 4, 0; zero
// shows `sig` decimals; NaN and infinities are 3 wide; a sign adds one.
FixedLayout fixed_layout(double value, int sig);

struct ColumnFormat {
  bool scientific = false;
  int width = 0;  // 0: no values
};

// The format of one column over one section of rows, at least as wide as
// its label plus two blanks.
ColumnFormat column_format(const std::vector<double>& values,
                           const std::string& label, int sig);

// The value as the format prints it, not padded.
std::string format_value(double value, bool scientific, int sig);

// `1 chain`, `4 chains`: a count in running text.
std::string count(long n, const std::string& noun);

}  // namespace companions

#endif
