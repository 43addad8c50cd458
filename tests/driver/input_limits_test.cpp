#include "driver/input_limits.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

TEST(InputLimits, JsonShape) {
  const std::string deep = "{\"x\": " + std::string(1001, '[')
                           + std::string(1001, ']') + "}";
  const std::vector<std::pair<std::string, bool>> cases{
      {"{\"x\": [[1, 2], [3, 4]], \"t\": {\"1\": [1]}}", true},
      {"{\"x\": " + std::string(999, '[') + std::string(999, ']') + "}", true},
      {deep, false},
      // Brackets inside strings, escaped quotes included, do not count.
      {"{\"a\\\"" + std::string(2000, '[') + "\": 1}", true},
      {"", true},
      {"{}", true},
      {"{\"t\": {}}", true},
      // No value is an empty tuple; some arrays of them overrun the reader.
      {"{\"N\": [{\"1\": [[{}]]}]}", false},
      {"{\"N\": [{ \n }]}", false},
      {"{\"N\": [{\"{}\": 1}]}", true},
  };
  for (const auto& [text, accepted] : cases) {
    if (accepted)
      EXPECT_NO_THROW(cmdstan::check_json_shape(text)) << text.substr(0, 40);
    else
      EXPECT_THROW(cmdstan::check_json_shape(text), std::invalid_argument);
  }
}

TEST(InputLimits, NumbersAreShortAndKeepTheirValue) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"{\"x\": 0e-80}", "{\"x\": 0.0}"},
      {"{\"x\": [-0.000E+400,0e1, 10e-80, 0.5e-30, 0, 0.0, -0]}",
       "{\"x\": [-0.0,0.0, 1e-79, 5.0000000000000004e-31, 0, 0.0, -0]}"},
      {"{\"0e-80\": \"a\\\" 0e-80\", \"y\": 0.00e-5}",
       "{\"0e-80\": \"a\\\" 0e-80\", \"y\": 0.0}"},
      {"{\"x\": 0.00000000000000000000000000000}", "{\"x\": 0.0}"},
      {"{\"x\": [-Infinity, NaN, \"-0e5\", 1e+5, -7, 2147483648]}",
       "{\"x\": [-Infinity, NaN, \"-0e5\", 100000.0, -7, 2147483648]}"},
      {"{\"NaN.5\": [Inf,NaN ,Infinity]}", "{\"NaN.5\": [Inf,NaN ,Infinity]}"},
      {"{\"x\": [0.1, 2.5e-3, -1E2]}",
       "{\"x\": [0.10000000000000001, 0.0025000000000000001, -100.0]}"},
      {"{\"x\": [0.00000000000018446744073709551615737095, 12345678901234567890]}",
       "{\"x\": [1.8446744073709553e-13, 1.2345678901234567e+19]}"},
  };
  for (auto [text, expected] : cases) {
    cmdstan::canonical_json_numbers(text);
    EXPECT_EQ(text, expected);
  }
  // Every rewritten real parses to the double the original text denotes.
  for (const char* number :
       {"3.141592653589793238462643383279", "-2.2250738585072014e-308",
        "4.9406564584124654e-324", "1.7976931348623157e308", "123456.789e-3",
        "0.30000000000000000000000000000000000000001"}) {
    std::string text = std::string("[") + number + "]";
    cmdstan::canonical_json_numbers(text);
    EXPECT_EQ(std::strtod(text.c_str() + 1, nullptr), std::strtod(number, nullptr))
        << number << " became " << text;
  }
  // A fraction or an exponent after NaN or Infinity made the reader read
  // before its buffer.
  for (std::string text : {"[0e]", "[0E0E55]", "[0.00.1]", "[01]", "[00e-5]", "[1.]", "[-0.e5]",
                           "[NaN.5]", "[1, NaNe-300]", "{\"x\": -Infinity.5}", "[InfE3]",
                           "[NaN0]",
                           // Beyond a double; with a long mantissa the reader
                           // shifted bits out of its integers.
                           "[1e400]", "[-1e309]",
                           "[555555555555555999939939955555555555599993993995555002153677188653445344544e299]"}) {
    EXPECT_THROW(cmdstan::canonical_json_numbers(text), std::invalid_argument) << text;
  }
}

TEST(InputLimits, DumpSequencesAndZeroVectors) {
  const std::vector<std::pair<std::string, bool>> cases{
      {"N <- 3L\nx <- c(1.5, 2)\nk <- 1:4\ny <- structure(c(1,2,3,4,5,6), "
       ".Dim = c(2L, 3L))\nz <- integer(0)\nw <- double(5)\n",
       true},
      {"x <- 10:1", true},
      {"x <- -5 : 5L", true},
      {"x <- 1:100", true},
      {"x <-1:100", true},
      {"x <- 1:101", false},  // the limit below is 100 elements
      {"x <- -50:50", false},
      {"x <- 100:-1", false},
      {"x <- integer(100)", true},
      {"x <- integer( 101)", false},
      // The reader skips white space between a count's digits.
      {"x <- integer(1 01)", false},
      {"x <- double(0 3\n77777777)", false},
      {"x <- 1:1 01", false},
      {"x <- double(99999999999999999999)", false},
      {"x <- structure(integer(200), .Dim = c(10, 20))", false},
      {"x <- 2147483640:2147483647", false},
      {"x <- 22222222222222222222:3", false},
      {"x <- -2147483648:-2147483640", false},
      {"x <- structure(c(1, 2, 3), .Dim = c(3:0))", false},
      {"x <- structure(c(1, 2), .Dim = 0:0)", false},
      // Blanks inside keywords and letters before a bound are skipped too.
      {"N <-i nteger(1\n\n444444444)", false},
      {"N <- 2:n8888888888888888", false},
      {"x <- structure(c(1, 2), .Dim = 1 000:1)", false},
      {"x <- structure(c(1, 2, 3), .Dim = 1:3)\ny <- 3:0", true},
      {"\"a:99999\" <- 1", true},
      // The reader takes l as well as L for an integer, and skips a plus.
      {"x <- 1l:100", true},
      {"x <- 1l:101", false},
      {"N <- 88l:48888888888", false},
      {"x <- 1 l : 300000000", false},
      {"x <- 1:+300000000", false},
      {"x <- -1L:+98", true},
      {"x <- structure(c(1, 2), .Dim = 1l:300000000)", false},
  };
  for (const auto& [text, accepted] : cases) {
    if (accepted)
      EXPECT_NO_THROW(cmdstan::check_dump_sizes(text, 100)) << text;
    else
      EXPECT_THROW(cmdstan::check_dump_sizes(text, 100), std::invalid_argument)
          << text;
  }
}

}  // namespace
