/*
 * Tests reading data files into var contexts, and the helpers that form input and output file
 * names. error_of runs read_var_context and returns the invalid_argument message, or an empty
 * string on success. The tests check that JSON and R dump files give equal values, that bad or
 * special files fail with one line naming the file, and how names with suffixes, chain ids and
 * chain counts are formed or refused.
 */
#include "driver/data_input.hpp"
#include "driver/file_names.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// TRELVANE_DRIVER_FIXTURES must be defined at compile time as the directory holding the small,
// broken and duplicate data files.
const std::string fixtures = TRELVANE_DRIVER_FIXTURES;

// Only invalid_argument is caught here, so any other exception escapes and fails the test.
std::string error_of(const std::string& path) {
  std::ostringstream warnings;
  try {
    cmdstan::read_var_context(path, "data", warnings);
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  return "";
}

TEST(DataInput, JsonAndRDumpGiveTheSameValues) {
  std::ostringstream json_warnings, r_warnings;
  auto json = cmdstan::read_var_context(fixtures + "/small.json", "data",
                                        json_warnings);
  auto r = cmdstan::read_var_context(fixtures + "/small.R", "data", r_warnings);
  // The same checks run against both contexts.
  for (const auto* c : {json.get(), r.get()}) {
    EXPECT_EQ(c->vals_i("N"), std::vector<int>{3});
    EXPECT_EQ(c->vals_r("x"), (std::vector<double>{0.5, 2, 1000}));
    EXPECT_EQ(c->dims_r("x"), std::vector<size_t>{3});
    // A JSON matrix is a list of rows; values come out column-major.
    EXPECT_EQ(c->dims_r("m"), (std::vector<size_t>{2, 3}));
    EXPECT_EQ(c->vals_r("m"), (std::vector<double>{1, 4, 2, 5, 3, 6}));
  }
  EXPECT_FALSE(json->contains_r("ignored key"));
  EXPECT_EQ(json_warnings.str(), "");
  // Only the R dump read warns, and its warning contains "deprecated".
  EXPECT_NE(r_warnings.str().find("deprecated"), std::string::npos);
}

TEST(DataInput, EmptyNameGivesEmptyContext) {
  std::ostringstream warnings;
  // An empty file name gives an empty context rather than an error.
  auto c = cmdstan::read_var_context("", "data", warnings);
  std::vector<std::string> names;
  c->names_r(names);
  EXPECT_TRUE(names.empty());
  EXPECT_FALSE(c->contains_r("N"));
}

TEST(DataInput, BadFilesGiveOneMessageNamingTheFile) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {fixtures + "/missing.json", "Cannot open data file"},
      {fixtures + "/broken.json", "Error reading data file"},
      {fixtures + "/duplicate.json", "Error reading data file"},
      {fixtures + "/broken.json.R", "Cannot open data file"},
  };
  for (const auto& [path, start] : cases) {
    SCOPED_TRACE(path);
    std::string e = error_of(path);
    // rfind(start, 0) returns 0 only when the message begins with start. The message must also
    // name the path and fit on one line.
    EXPECT_EQ(e.rfind(start, 0), 0u) << e;
    EXPECT_NE(e.find(path), std::string::npos) << e;
    EXPECT_EQ(e.find('\n'), std::string::npos) << e;
  }
}

// A device or a FIFO would be read until memory runs out, or block; both
// are refused before a byte is read, also behind a symlink named .json.
TEST(DataInput, OnlyRegularFilesAreRead) {
  const std::string dir = ::testing::TempDir() + "data_input_special";
  // The directory is cleared first so that files left by an earlier run cannot make mkfifo or
  // create_symlink fail.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string fifo = dir + "/fifo.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string zero = dir + "/zero.json";
  std::filesystem::create_symlink("/dev/zero", zero);
  const std::string link = dir + "/small.json";
  std::filesystem::create_symlink(fixtures + "/small.json", link);
  // The FIFO, the symlink to /dev/zero, the directory itself and /dev/urandom all get the same
  // message.
  for (const std::string& path : {fifo, zero, dir, std::string("/dev/urandom")}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(error_of(path),
              "Cannot read data file '" + path + "': not a regular file");
  }
  // A symlink to a regular file is read as that file.
  EXPECT_EQ(error_of(link), "");
  std::filesystem::remove_all(dir);
}

TEST(FileNames, SuffixesDecideTheFormat) {
  // Only a lowercase ".json" that ends the last path component counts. A suffix on a directory, an
  // extra suffix, or a different case does not, while the name ".json" alone does.
  const std::vector<std::pair<std::string, bool>> cases{
      {"d.json", true},       {"dir.json/d", false}, {"d.json.R", false},
      {"d.JSON", false},      {"d.jsonx", false},    {"a/b.c/d.json", true},
      {"json", false},        {".json", true}};
  for (const auto& [name, json] : cases)
    EXPECT_EQ(cmdstan::is_json_file(name), json) << name;
}

TEST(FileNames, OutputNames) {
  struct Case {
    std::string name;
    int id, k, n;
    std::string csv, metric;
  };
  // With one chain the name stays as given, gaining .csv only when it has no extension. With
  // several chains the number id + k goes before the extension, so id 5 and k 3 give _8. The
  // metric name always drops the extension and adds _metric.json.
  const std::vector<Case> cases{
      {"output.csv", 1, 0, 1, "output.csv", "output_metric.json"},
      {"out", 1, 0, 1, "out.csv", "out_metric.json"},
      {"out.txt", 1, 0, 1, "out.txt", "out_metric.json"},
      {"dir.d/out", 1, 0, 1, "dir.d/out.csv", "dir.d/out_metric.json"},
      {"output.csv", 1, 0, 4, "output_1.csv", "output_metric_1.json"},
      {"res/fit.csv", 5, 3, 4, "res/fit_8.csv", "res/fit_metric_8.json"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cmdstan::chain_csv_name(c.name, c.id, c.k, c.n), c.csv);
    EXPECT_EQ(cmdstan::chain_json_name(c.name, "_metric", c.id, c.k, c.n),
              c.metric);
  }
}

TEST(FileNames, IllFormedOutputNamesAreRejected) {
  // Names that end in a slash, whose last component is . or .., or that are empty are refused.
  // Dots inside a name and a leading dot are accepted.
  for (std::string bad : {"dir/", "..", "a/..", "a/.", ""})
    EXPECT_THROW(cmdstan::check_output_name(bad, "output"),
                 std::invalid_argument)
        << bad;
  for (std::string good : {"out.csv", "a/b", "a..b", ".hidden"})
    EXPECT_NO_THROW(cmdstan::check_output_name(good, "output")) << good;
}

TEST(FileNames, PerChainInputs) {
  const std::string base = fixtures + "/small.json";
  // With one chain the name comes back alone; with three chains and no numbered files the same
  // name is repeated three times. The two names below throw when two chains are asked for.
  EXPECT_EQ(cmdstan::chain_input_names(base, 1, 1, "init"),
            std::vector<std::string>{base});
  // No small_1.json: the one file serves every chain.
  EXPECT_EQ(cmdstan::chain_input_names(base, 1, 3, "init"),
            std::vector<std::string>(3, base));
  EXPECT_THROW(cmdstan::chain_input_names(fixtures + "/small.txt", 1, 2, "init"),
               std::invalid_argument);
  EXPECT_THROW(cmdstan::chain_input_names(fixtures + "/none.json", 1, 2, "init"),
               std::invalid_argument);
}

TEST(FileNames, UtcDatetimeLayout) {
  const std::string t = cmdstan::utc_datetime();
  // The layout is date, space, time, then " UTC": 19 + 4 = 23 characters, with '-' at index 4, ' '
  // at 10 and ':' at 13.
  ASSERT_EQ(t.size(), 23u) << t;
  EXPECT_EQ(t.substr(19), " UTC");
  EXPECT_EQ(t[4], '-');
  EXPECT_EQ(t[10], ' ');
  EXPECT_EQ(t[13], ':');
}

}  // namespace
