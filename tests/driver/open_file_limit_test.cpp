#include "driver/open_file_limit.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Tokens = std::vector<std::string>;

cmdstan::Arguments parsed(const Tokens& tokens) {
  cmdstan::Arguments args(1);
  std::ostringstream out, err;
  EXPECT_EQ(cmdstan::parse_arguments(tokens, "prog", args, out, err),
            cmdstan::ParseStatus::run)
      << err.str();
  return args;
}

TEST(OpenFileLimit, CountsEveryOutputOfEveryChainOrPath) {
  // The last two of each count: the profile, and the configuration JSON
  // when saved.
  const std::vector<std::pair<Tokens, long long>> cases{
      {{"sample"}, 1 + 1},
      {{"sample", "num_chains=4"}, 4 + 1},
      {{"sample", "num_chains=4", "output", "diagnostic_file=d.csv"}, 8 + 1},
      {{"sample", "num_chains=4", "adapt", "save_metric=1", "output",
        "diagnostic_file=d.csv", "save_cmdstan_config=1"},
       12 + 2},
      {{"sample", "num_chains=2147483647"}, 2147483647LL + 1},
      {{"generate_quantities", "num_chains=3", "output",
        "diagnostic_file=d.csv"},
       6 + 1},
      // One path: its CSV, and its JSON when saved.
      {{"pathfinder", "num_paths=1"}, 1 + 1},
      {{"pathfinder", "num_paths=1", "save_single_paths=1"}, 2 + 1},
      // Several: the pooled draws, and a CSV and a JSON per path when saved
      // (the diagnostic file names them).
      {{"pathfinder", "num_paths=4"}, 1 + 1},
      {{"pathfinder", "num_paths=4", "save_single_paths=1"}, 9 + 1},
      {{"pathfinder", "num_paths=4", "output", "diagnostic_file=d.csv"},
       9 + 1},
      {{"pathfinder", "num_paths=2147483647", "save_single_paths=1"},
       2 * 2147483647LL + 1 + 1},
      {{"optimize", "output", "diagnostic_file=d.csv"}, 2 + 1},
      {{"laplace", "mode=m.csv", "output", "diagnostic_file=d.csv"}, 2 + 1},
  };
  for (const auto& [tokens, expected] : cases) {
    std::string line;
    for (const auto& t : tokens)
      line += t + " ";
    EXPECT_EQ(cmdstan::output_files_held(parsed(tokens)), expected) << line;
  }
}

// Only the soft limit is changed, and put back: the hard one could not be
// raised again without privileges.
TEST(OpenFileLimit, RaisesTheSoftLimitOrRefusesNamingTheHardOne) {
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  if (saved.rlim_max == RLIM_INFINITY || saved.rlim_max < 200)
    GTEST_SKIP() << "needs a finite hard limit of at least 200";
  const rlimit lowered{64, saved.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);

  EXPECT_NO_THROW(cmdstan::check_open_file_limit(parsed({"sample"})));
  rlimit now{};
  ::getrlimit(RLIMIT_NOFILE, &now);
  EXPECT_EQ(now.rlim_cur, 64u);  // left alone when it suffices

  EXPECT_NO_THROW(
      cmdstan::check_open_file_limit(parsed({"sample", "num_chains=100"})));
  ::getrlimit(RLIMIT_NOFILE, &now);
  EXPECT_EQ(now.rlim_cur, saved.rlim_max);

  try {
    cmdstan::check_open_file_limit(
        parsed({"pathfinder", "num_paths=2147483647", "save_single_paths=1"}));
    ADD_FAILURE() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_EQ(std::string(e.what()).rfind("num_paths=2147483647 needs ", 0),
              0u)
        << e.what();
    EXPECT_NE(std::string(e.what()).find(
                  "more than this process's limit of "
                  + std::to_string(saved.rlim_max) + " open files"),
              std::string::npos)
        << e.what();
  }
  ::setrlimit(RLIMIT_NOFILE, &saved);
}

}  // namespace
