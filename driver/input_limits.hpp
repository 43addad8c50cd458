#ifndef TRELVANE_DRIVER_INPUT_LIMITS_HPP
#define TRELVANE_DRIVER_INPUT_LIMITS_HPP

// Checks of data-file text made before the Stan library's readers see it,
// for inputs those readers cannot survive or misread: JSON nested so deeply
// that the recursive parser overflows the stack, empty tuples in arrays,
// zeros with exponents, and
// R dump sequences or zero vectors so long that they exhaust memory or
// never finish.

#include <string>

namespace cmdstan {

// Throws std::invalid_argument when arrays and objects in `text` nest
// deeper than `max_depth` (brackets inside strings do not count), or when
// an array holds an empty object: no data value is an empty tuple, and the
// reader overruns its buffers on some arrays of them.
void check_json_shape(const std::string& text, int max_depth = 1000);

// Rewrites the numbers of JSON text so that the reader's number parser gets
// only short ones: reals (and integers of more than 15 digits) are written
// back with at most 17 significant digits, which gives the same double. The
// parser misreads zeros with exponents (0e-80 reads as 8.7e+99) and crashes
// on some long mantissas. Reals stay reals, so an integer variable still
// rejects them. Throws std::invalid_argument for a number outside the JSON
// grammar ("0E0E5", "1.2.3", "01", "NaN.5") or beyond the range of a double.
// Strings are left alone.
void canonical_json_numbers(std::string& text);

// Throws std::invalid_argument when an R dump sequence `a:b`, `integer(n)`
// or `double(n)` in `text` would hold more than `max_elements` values, when
// a sequence bound lies outside the int range, or when a `.Dim` sequence
// counts down to 0 (the reader's unsigned loop would never end).
void check_dump_sizes(const std::string& text,
                      long long max_elements = 100000000);

}  // namespace cmdstan

#endif
