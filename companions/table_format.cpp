/*
 * Lays out numbers and names for the text table. fixed_layout gives each value's fixed-notation
 * width and decimals; column_format takes the widest over one section to choose fixed or
 * scientific notation and a width. format_value then prints each value in that notation, and the
 * name helpers pad names to a shared width.
 */
#include "companions/table_format.hpp"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <sstream>

namespace companions {

FixedLayout fixed_layout(double value, int sig) {
  const double size = std::fabs(value);
  FixedLayout layout{3, 0};  // nan, inf
  if (value == 0) {
    layout = {sig, sig};
  } else if (std::isfinite(value) && size >= 1) {
    // The small offset counts 10, 100, ... as one digit longer than 9.99.
    const int digits = static_cast<int>(std::ceil(std::log10(size) + 1e-6));
    layout = digits >= sig ? FixedLayout{digits, 0}
                           : FixedLayout{sig + 1, sig - digits};
  } else if (std::isfinite(value)) {
    // Below 1 the leading zeros add to the decimals: at sig 2, 0.5 has log10 about -0.3, so zeros
    // is 1 and the layout is 4 wide with 2 decimals, `0.50`.
    const int zeros = static_cast<int>(-std::floor(std::log10(size)));
    layout = {1 + zeros + sig, zeros + sig - 1};
  }
  if (std::signbit(value))
    ++layout.width;
  return layout;
}

ColumnFormat column_format(const std::vector<double>& values,
                           const std::string& label, int sig) {
  if (values.empty())
    return {};
  int widest = 0;
  bool negative = false;
  for (double v : values) {
    widest = std::max(widest, fixed_layout(v, sig).width);
    negative = negative || v < 0;
  }
  const int label_width = static_cast<int>(label.size());
  // Fixed notation only while it stays narrow: a column of large or tiny
  // values reads better as mantissas with one exponent each.
  if (widest + 2 < 8)
    return {false, std::max(widest, label_width) + 2};
  // Reached when widest exceeds 5: at sig 2, 99999 stays fixed, but 0.0052 is 6 wide and turns the
  // column scientific, `5.2e-03`, sig + 5 characters plus one for a minus sign.
  return {true, std::max(sig + 5 + (negative ? 1 : 0), label_width) + 2};
}

std::string format_value(double value, bool scientific, int sig) {
  std::ostringstream out;
  // Scientific gives sig significant figures; fixed recomputes decimals per value, so one column
  // can mix `0.50` and `12`.
  if (scientific)
    out << std::scientific << std::setprecision(sig - 1) << value;
  else
    out << std::fixed << std::setprecision(fixed_layout(value, sig).decimals)
        << value;
  return out.str();
}

std::size_t name_column_width(const std::vector<std::string>& names) {
  std::size_t longest = 0;
  for (const std::string& name : names)
    if (name.size() <= longest_aligned_name)
      longest = std::max(longest, name.size());
  return longest + 1;
}

namespace {
// Up to `width` with the name, and never less than one blank.
std::string blanks_beside(const std::string& name, std::size_t width) {
  return std::string(name.size() < width ? width - name.size() : 1, ' ');
}
}  // namespace

void put_name_left(std::ostream& out, const std::string& name,
                   std::size_t width) {
  out << name << blanks_beside(name, width);
}

void put_name_right(std::ostream& out, const std::string& name,
                    std::size_t width) {
  out << blanks_beside(name, width) << name;
}

std::string count(long n, const std::string& noun) {
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

}  // namespace companions
