#include "driver/number_format.hpp"

#include <charconv>
#include <cmath>

namespace cmdstan {

char* format_double(char* first, double value, int precision) {
  // to_chars in general format with a precision is specified as printf's
  // %.*g, which is what a stream with that precision prints.
  return std::to_chars(first, first + max_formatted_double, value,
                       std::chars_format::general, precision)
      .ptr;
}

void append_double(std::string& out, double value, int precision) {
  const std::size_t size = out.size();
  out.resize(size + max_formatted_double);
  char* end = format_double(&out[size], value, precision);
  out.resize(end - out.data());
}

void append_count(std::string& out, double value, int precision) {
  if (!(std::fabs(value) < 1e15) || value != std::trunc(value)) {
    append_double(out, value, precision);
    return;
  }
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits,
                                   static_cast<long long>(value))
                         .ptr);
}

}  // namespace cmdstan
