#ifndef TRELVANE_DRIVER_NUMBER_FORMAT_HPP
#define TRELVANE_DRIVER_NUMBER_FORMAT_HPP

// Fast formatting of output values. Produces the same text as an
// std::ostream in its default float format at the given precision (the %g
// style, with "nan", "-nan", "inf", "-inf" as libstdc++ spells them), at a
// fraction of the cost of a stream insertion.

#include <string>

namespace cmdstan {

// Upper bound of the characters one value can take at precision <= 18.
constexpr int max_formatted_double = 32;

// Writes `value` at `first` and returns one past the last character written.
// [first, first + max_formatted_double) must be writable.
char* format_double(char* first, double value, int precision);

// Appends `value` to `out`.
void append_double(std::string& out, double value, int precision);

// Appends a count: a whole number below 10^15 in all its digits, whatever
// the precision; anything else as append_double does.
void append_count(std::string& out, double value, int precision);

}  // namespace cmdstan

#endif
