/*
 * Tests CsvWriter, which writes comment lines, headers and rows of doubles, Eigen vectors or
 * matrices to a file with a given precision and separator. Each fixture test writes through a
 * writer in an inner scope, lets it close, then reads the file back. Other tests cover failures
 * when opening or writing, and a writer built without a file.
 */
#include "driver/csv_writer.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <ios>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string read_all(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class CsvWriterTest : public ::testing::Test {
 protected:
  // One file per test and process: ctest runs the tests of this fixture at
  // once, in separate processes, and each writer locks its file.
  std::string path
      = ::testing::TempDir() + "csv_writer_"
        + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_"
        + std::to_string(::getpid()) + ".csv";
  // The file is removed even when assertions have failed.
  void TearDown() override { std::remove(path.c_str()); }
};

TEST_F(CsvWriterTest, WritesCommentsHeaderAndRows) {
  {
    // The inner scope destroys the writer before the file is read back.
    cmdstan::CsvWriter w(path, 6);
    EXPECT_TRUE(w.is_valid());
    // A string is written as a comment after "# ", and w() with no argument writes the bare
    // prefix.
    w(std::string("model = m"));
    w(std::vector<std::string>{"lp__", "a.1", "a.2"});
    // Precision 6 acts as significant digits in the default float format. So 1/3 gives 0.333333,
    // 123456789 gives 1.23457e+08, NaN prints nan, and negative zero keeps its sign.
    w(std::vector<double>{-7.5, 1.0 / 3.0, std::numeric_limits<double>::quiet_NaN()});
    w();
    w(std::vector<double>{1e-5, 123456789.0, -0.0});
  }
  EXPECT_EQ(read_all(path),
            "# model = m\n"
            "lp__,a.1,a.2\n"
            "-7.5,0.333333,nan\n"
            "# \n"
            "1e-05,1.23457e+08,-0\n");
}

TEST_F(CsvWriterTest, UsesTheGivenPrecisionAndSeparator) {
  {
    // The third and fourth arguments are the comment prefix and the separator. At precision 3,
    // 3.14159 becomes 3.14.
    cmdstan::CsvWriter w(path, 3, "# ", ", ");
    w(std::vector<double>{3.14159, 2.0});
  }
  EXPECT_EQ(read_all(path), "3.14, 2\n");
}

TEST_F(CsvWriterTest, CountColumnsPrintWholeAtAnyPrecision) {
  {
    // The sampler's and Pathfinder's counts are known by name.
    cmdstan::CsvWriter w(path, 0);
    // At precision 0, reals print with one significant digit, so -81.5 becomes -8e+01. Columns
    // named treedepth__, n_leapfrog__, divergent__ and path__ print whole numbers, but x is still
    // rounded at 31.
    w(std::vector<std::string>{"lp__", "treedepth__", "n_leapfrog__",
                               "divergent__", "path__", "x"});
    w(std::vector<double>{-81.5, 6, 127, 0, 12, 31});
    Eigen::VectorXd v(6);
    v << -81.5, 5, 31, 1, 3, 31;
    // An Eigen vector row uses ", " between values, while a std::vector row uses the separator
    // given to the writer.
    w(v);
  }
  EXPECT_EQ(read_all(path),
            "lp__,treedepth__,n_leapfrog__,divergent__,path__,x\n"
            "-8e+01,6,127,0,12,3e+01\n"
            "-8e+01, 5, 31, 1, 3, 3e+01\n");
  {
    // A file whose header is a comment marks its counts itself.
    cmdstan::CsvWriter w(path, 1);
    // Here the header is only a comment, so no column is known by name. The flag marks the first
    // column as a count: 10000 prints whole while the other values get one digit.
    w.set_count_columns({true});
    w(std::string("iter,time_in_seconds,ELBO"));
    w(std::vector<double>{10000, 0.25, -123.4});
  }
  EXPECT_EQ(read_all(path), "# iter,time_in_seconds,ELBO\n10000,0.2,-1e+02\n");
}

TEST_F(CsvWriterTest, RowsAreOnDiskBeforeTheWriterCloses) {
  cmdstan::CsvWriter w(path, 6);
  w(std::vector<double>{1.5, 2.5});
  // The file is read while the writer is still open, so each row must already be flushed.
  EXPECT_EQ(read_all(path), "1.5,2.5\n");
}

TEST_F(CsvWriterTest, WritesMatrixColumnsAsLines) {
  {
    cmdstan::CsvWriter w(path, 6);
    Eigen::MatrixXd m(2, 2);
    // Eigen's comma initializer fills the matrix row by row, and each column becomes one line,
    // giving "1, 3" and then "2, 4".
    m << 1, 2, 3, 4;
    w(m);
    Eigen::VectorXd v(2);
    v << 5, 6;
    w(v);
  }
  EXPECT_EQ(read_all(path), "1, 3\n2, 4\n5, 6\n");
}

TEST(CsvWriter, UnwritablePathThrowsNamingTheFile) {
  try {
    cmdstan::CsvWriter w("/nonexistent-dir/out.csv", 6);
    FAIL() << "no exception";
  } catch (const std::ios_base::failure& e) {
    // The exception message must carry both the path and the system's error text.
    EXPECT_NE(std::string(e.what()).find("/nonexistent-dir/out.csv"),
              std::string::npos);
    EXPECT_NE(std::string(e.what()).find("No such file or directory"),
              std::string::npos);
  }
}

TEST(CsvWriter, FullDeviceThrowsOnWrite) {
  // Opening /dev/full succeeds but every write to it fails, so the error surfaces at the first
  // row.
  cmdstan::CsvWriter w("/dev/full", 6);
  EXPECT_THROW(w(std::vector<double>{1.0}), std::ios_base::failure);
}

TEST(CsvWriter, WriterWithoutFileIgnoresEverything) {
  // A default-built writer has no file. It reports itself invalid and drops every write without
  // throwing.
  cmdstan::CsvWriter w;
  EXPECT_FALSE(w.is_valid());
  EXPECT_NO_THROW(w(std::vector<double>{1.0}));
  EXPECT_NO_THROW(w(std::string("comment")));
}

}  // namespace
