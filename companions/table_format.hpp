#ifndef TRELVANE_COMPANIONS_TABLE_FORMAT_HPP
#define TRELVANE_COMPANIONS_TABLE_FORMAT_HPP

// Numbers in the programs' text. In stansummary's table each value asks
// for a fixed-notation layout holding `sig` significant figures; a column
// whose values all fit in a narrow fixed layout prints them so, each with
// its own decimals, and a column that would be wide prints in scientific
// notation instead.

#include <cstddef>
#include <ostream>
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

// A column of names is as wide as its longest name up to this length, plus
// a blank. A longer name does not widen it: one name of a megabyte would
// otherwise pad every row of the table to a megabyte.
constexpr std::size_t longest_aligned_name = 100;

// 1 + the longest of `names` not longer than longest_aligned_name.
std::size_t name_column_width(const std::vector<std::string>& names);

// `name` padded to `width` characters, left- or right-aligned; one that
// does not fit with a blank to spare is written whole with one blank after
// (left) or before (right) it, so that it never runs into its neighbour.
void put_name_left(std::ostream& out, const std::string& name,
                   std::size_t width);
void put_name_right(std::ostream& out, const std::string& name,
                    std::size_t width);

// `1 chain`, `4 chains`: a count in running text.
std::string count(long n, const std::string& noun);

}  // namespace companions

#endif
