#include "driver/number_format.hpp"

#include <charconv>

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

}  // namespace cmdstan
