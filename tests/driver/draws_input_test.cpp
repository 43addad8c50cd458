#include "driver/draws_input.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<double> mode_of(const std::string& text) {
  std::istringstream in(text);
  return cmdstan::read_mode_values(in, "mode", {"a", "b"});
}

// An optimize CSV holds the mode in its only row, or, written with
// save_iterations, in the last of the rows that trace the iterations from
// the initial values.
TEST(ModeValues, TheModeIsTheLastRow) {
  const std::string head = "# method = optimize\nlp__,a,b\n";
  EXPECT_EQ(mode_of(head + "-3,1.5,2\n"), (std::vector<double>{1.5, 2}));
  EXPECT_EQ(mode_of(head + "-9,0.1,0.2\n-5,1,1\n-3,1.5,2\n\n"),
            (std::vector<double>{1.5, 2}));
  EXPECT_EQ(mode_of("# method = optimize\r\nlp__,a,b\r\n-9,0,0\r\n-3,1.5,2\r\n"),
            (std::vector<double>{1.5, 2}));
}

}  // namespace
