/*
 * Checks that format_double writes exactly what a std::ostream writes at the same precision,
 * across signed zeros, subnormals, extremes, non-finite values and rounding boundaries, and that
 * append_double and append_count add to the end of an existing string. append_count prints whole
 * values such as 123456789012345 in full at any precision, while 1e15 and non-integers fall back
 * to ordinary formatting.
 */
#include "driver/number_format.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

// The reference output uses the stream's default float format, so precision counts significant
// digits, and 0 behaves as 1.
std::string streamed(double v, int precision) {
  std::ostringstream s;
  s.precision(precision);
  s << v;
  return s.str();
}

TEST(NumberFormat, MatchesStreamOutputAtEveryPrecision) {
  using limits = std::numeric_limits<double>;
  const std::vector<double> values{
      0.0, -0.0, 1.0, -1.0, 0.1, 1e-5, 1e-4, 0.0001234567, 123456789.0,
      123456.0, 1234567.0, 999999.5, 9.9999999, 0.5, 2.5, -2.5e-300,
      1.0 / 3.0, -2.0 / 3.0, 6.28318530717959, 1e16, 1e21, 1e100, -1e-100,
      4.9e-324, limits::denorm_min(), 2.2250738585072014e-308 / 3,
      limits::min(), limits::max(), limits::lowest(), limits::epsilon(),
      limits::infinity(), -limits::infinity(), limits::quiet_NaN(),
      -limits::quiet_NaN(), 18.1016, 4294967295.0, 0.00001, 100000.0,
      1e6 - 1, 0.95};
  for (int precision : {0, 1, 2, 3, 6, 8, 12, 15, 17, 18}) {
    for (double v : values) {
      char buffer[cmdstan::max_formatted_double];
      // The result is taken from buffer up to the returned end pointer, so no terminating NUL is
      // expected.
      char* end = cmdstan::format_double(buffer, v, precision);
      // The value is reprinted at 17 digits so a failure names it exactly.
      EXPECT_EQ(std::string(buffer, end), streamed(v, precision))
          << "value " << streamed(v, 17) << " precision " << precision;
    }
  }
}

TEST(NumberFormat, SpellsNonFiniteValuesAsTheLibraryDoes) {
  std::string out;
  cmdstan::append_double(out, std::numeric_limits<double>::quiet_NaN(), 6);
  out += ',';
  cmdstan::append_double(out, std::numeric_limits<double>::infinity(), 6);
  out += ',';
  cmdstan::append_double(out, -std::numeric_limits<double>::infinity(), 6);
  EXPECT_EQ(out, "nan,inf,-inf");
}

TEST(NumberFormat, AppendKeepsWhatIsThere) {
  std::string out = "lp__=";
  cmdstan::append_double(out, -7.25, 6);
  cmdstan::append_double(out, 1e-5, 3);
  // No separator is added: "-7.25" and then "1e-05" are joined directly.
  EXPECT_EQ(out, "lp__=-7.251e-05");
}

TEST(NumberFormat, CountsKeepEveryDigitWhateverThePrecision) {
  // Unlike streaming, -0.0 prints as "0" here, and 2.5 at precision 1 rounds to "2".
  const std::vector<std::tuple<double, int, std::string>> cases{
      {31, 0, "31"},
      {1023, 1, "1023"},
      {0, 0, "0"},
      {-0.0, 0, "0"},
      {-12, 0, "-12"},
      {123456789012345, 3, "123456789012345"},
      // Not a count after all: printed as any other value.
      {2.5, 1, "2"},
      {1e15, 3, "1e+15"},
      {std::numeric_limits<double>::quiet_NaN(), 0, "nan"},
      {std::numeric_limits<double>::infinity(), 2, "inf"},
  };
  for (const auto& [value, precision, expected] : cases) {
    std::string out;
    cmdstan::append_count(out, value, precision);
    EXPECT_EQ(out, expected) << value << " at precision " << precision;
  }
}

}  // namespace
