#include "driver/csv_writer.hpp"
#include "driver/file_identity.hpp"
#include "driver/output_files.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <ios>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using cmdstan::FileSet;
using cmdstan::OutputFiles;

std::string read_all(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool exists(const std::string& path) {
  struct stat s;
  return ::lstat(path.c_str(), &s) == 0;
}

// A fresh folder per test, removed with everything in it.
class OutputFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "output_files_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir = pattern + "/";
  }
  void TearDown() override {
    std::system(("rm -rf '" + dir + "'").c_str());
  }
  std::string file(const std::string& name, const std::string& text) {
    std::ofstream(dir + name) << text;
    return dir + name;
  }
  std::string dir;
};

TEST_F(OutputFilesTest, IdentitySeesThroughLinksAndSpellings) {
  const std::string data = file("data.json", "{}");
  ASSERT_EQ(::symlink(data.c_str(), (dir + "soft.json").c_str()), 0);
  ASSERT_EQ(::link(data.c_str(), (dir + "hard.json").c_str()), 0);
  FileSet inputs;
  inputs.add(data, "data");
  for (const std::string& name :
       {dir + "soft.json", dir + "hard.json", dir + "./data.json"}) {
    const auto id = cmdstan::regular_file_id(name);
    ASSERT_TRUE(id) << name;
    const FileSet::Entry* found = inputs.find(*id);
    ASSERT_NE(found, nullptr) << name;
    EXPECT_EQ(found->path, data);
    EXPECT_EQ(found->what, "data");
  }
  const auto other = cmdstan::regular_file_id(file("other.json", "{}"));
  ASSERT_TRUE(other);
  EXPECT_EQ(inputs.find(*other), nullptr);
  // Nothing to overwrite: no file yet, or not a regular one.
  EXPECT_FALSE(cmdstan::regular_file_id(dir + "missing.json"));
  EXPECT_FALSE(cmdstan::regular_file_id("/dev/null"));
  EXPECT_FALSE(cmdstan::regular_file_id(dir));
}

TEST_F(OutputFilesTest, TextWaitsUntilTheFilesAreCommitted) {
  const std::string old = file("out.csv", "an earlier run's rows, longer\n");
  OutputFiles files;
  auto& a = files.add(old, "output");
  auto& b = files.add(dir + "side.json", "metric");
  a.write("# header\n", 9);
  a.flush();  // nothing is created before create()
  b.stream() << "{ \"x\" : ";
  EXPECT_EQ(read_all(old), "an earlier run's rows, longer\n");
  EXPECT_FALSE(exists(dir + "side.json"));

  files.create(FileSet());
  a.write("# more\n", 7);
  a.flush();  // created, but nothing replaces the earlier rows yet
  EXPECT_EQ(read_all(old), "an earlier run's rows, longer\n");
  EXPECT_EQ(read_all(dir + "side.json"), "");

  // Content on one file commits both: truncated, then what they held.
  b.stream() << 1.5;
  EXPECT_EQ(read_all(old), "# header\n# more\n");
  a.write("1,2\n", 4);
  a.flush();
  EXPECT_EQ(read_all(old), "# header\n# more\n1,2\n");
  b.stream() << " }";
  files.close();
  EXPECT_EQ(read_all(dir + "side.json"), "{ \"x\" : 1.5 }");
}

// How a run ends, and what it leaves of an earlier output (old.csv) and of
// a file it creates (new.csv), when both have their headers written.
struct Ending {
  const char* name;
  void (*run)(OutputFiles&, cmdstan::CsvWriter&, cmdstan::CsvWriter&);
  const char* old_after;  // nullptr: as it was
  const char* new_after;  // nullptr: removed
};

TEST_F(OutputFilesTest, FilesAreReplacedAtTheFirstContentOrAbandoned) {
  using cmdstan::CsvWriter;
  const Ending cases[] = {
      {"ends before any content (an initialisation that failed)",
       [](OutputFiles&, CsvWriter& out, CsvWriter&) { out("a late comment"); },
       nullptr, nullptr},
      {"names before start, then nothing",
       [](OutputFiles&, CsvWriter& out, CsvWriter&) {
         out.names_before_start();
         out(std::vector<std::string>{"a", "b"});
       },
       nullptr, nullptr},
      {"names before start, then values",
       [](OutputFiles&, CsvWriter& out, CsvWriter&) {
         out.names_before_start();
         out(std::vector<std::string>{"a", "b"});
         out(std::vector<double>{1, 2});
       },
       "# h\na,b\n1,2\n", "# d\n"},
      {"the names on one file, then a failure",
       [](OutputFiles&, CsvWriter&, CsvWriter& diag) {
         diag(std::vector<std::string>{"x"});
         throw std::runtime_error("after the start");
       },
       "# h\n", "# d\nx\n"},
      {"a closed run, without any content",
       [](OutputFiles& files, CsvWriter&, CsvWriter&) { files.close(); },
       "# h\n", "# d\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string old = file("old.csv", "earlier rows\n");
    {
      OutputFiles files;
      CsvWriter out(files.add(old, "output"), 6);
      CsvWriter diag(files.add(dir + "new.csv", "diagnostic"), 6);
      out("h");
      diag("d");
      files.create(FileSet());
      EXPECT_TRUE(exists(dir + "new.csv"));
      try {
        c.run(files, out, diag);
      } catch (const std::runtime_error&) {
      }
    }
    EXPECT_EQ(read_all(old), c.old_after ? c.old_after : "earlier rows\n");
    if (c.new_after)
      EXPECT_EQ(read_all(dir + "new.csv"), c.new_after);
    else
      EXPECT_FALSE(exists(dir + "new.csv"));
    ::unlink((dir + "new.csv").c_str());
  }
}

TEST_F(OutputFilesTest, AFileCreatedLateJoinsTheRunAsItStands) {
  const std::string old = file("old.txt", "earlier\n");
  {  // after the commit, at once
    OutputFiles files;
    files.add(dir + "out.csv", "output");
    files.create(FileSet());
    files.commit();
    files.add(old, "profile").write("late\n", 5);
    files.create(FileSet());
    EXPECT_EQ(read_all(old), "late\n");
    files.close();
  }
  file("old.txt", "earlier\n");
  {  // before it, with the others
    OutputFiles files;
    files.add(dir + "out.csv", "output");
    files.create(FileSet());
    files.add(old, "profile").write("late\n", 5);
    files.create(FileSet());
    EXPECT_EQ(read_all(old), "earlier\n");
  }
  EXPECT_EQ(read_all(old), "earlier\n");
}

// Each refusal leaves every existing file as it was and removes the files
// the attempt created.
struct Refusal {
  const char* name;
  const char* message;
};

TEST_F(OutputFilesTest, RefusalsLeaveEveryFileAsItWas) {
  const std::string input = file("fit.csv", "draws\n");
  const std::string old = file("old.csv", "earlier rows\n");
  ASSERT_EQ(::link(input.c_str(), (dir + "hard.csv").c_str()), 0);
  ASSERT_EQ(::symlink(old.c_str(), (dir + "soft.csv").c_str()), 0);
  FileSet inputs;
  inputs.add(input, "fitted_params");

  const Refusal cases[] = {
      {"hard.csv", "would overwrite the input fitted_params file"},
      {"soft.csv", "are the same file"},
      {"no-such-folder/x.csv", "No such file or directory"},
      {"", "Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OutputFiles files;
    files.add(old, "output").write("new\n", 4);
    files.add(dir + "new.csv", "diagnostic").write("new\n", 4);
    files.add(dir + c.name, "metric");
    try {
      files.create(inputs);
      FAIL() << "no exception";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
          << e.what();
    }
    EXPECT_EQ(read_all(input), "draws\n");
    EXPECT_EQ(read_all(old), "earlier rows\n");
    EXPECT_FALSE(exists(dir + "new.csv"));
  }
}

TEST_F(OutputFilesTest, AFileAnotherWriterHoldsIsLeftAlone) {
  const std::string out = file("out.csv", "rows being written\n");
  OutputFiles first;
  first.add(out, "output");
  first.create(FileSet());
  first.commit();
  OutputFiles second;
  second.add(out, "output").write("x\n", 2);
  try {
    second.create(FileSet());
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("'" + out + "' is locked"),
              std::string::npos)
        << e.what();
  }
  EXPECT_EQ(read_all(out), "");  // as the first writer left it
  first.close();
  OutputFiles third;  // free again once the first closes
  third.add(out, "output").write("x\n", 2);
  third.create(FileSet());
  third.close();
  EXPECT_EQ(read_all(out), "x\n");
}

TEST_F(OutputFilesTest, DevicesMayBeSharedAndAreNotLocked) {
  OutputFiles files;
  files.add("/dev/null", "output").write("a\n", 2);
  files.add("/dev/null", "diagnostic").write("b\n", 2);
  OutputFiles other;
  other.add("/dev/null", "output");
  EXPECT_NO_THROW(files.create(FileSet()));
  EXPECT_NO_THROW(other.create(FileSet()));
  EXPECT_NO_THROW(files.close());
}

TEST_F(OutputFilesTest, WriteFailuresThrowNamingTheFile) {
  ASSERT_EQ(::symlink("/dev/full", (dir + "full.json").c_str()), 0);
  const std::string expected
      = "Cannot write to " + dir + "full.json: No space left on device";
  {  // a line flushed at once
    OutputFiles files;
    auto& f = files.add(dir + "full.json", "output");
    files.create(FileSet());
    files.commit();
    f.write("1\n", 2);
    try {
      f.flush();
      FAIL() << "no exception";
    } catch (const std::ios_base::failure& e) {
      EXPECT_EQ(std::string(e.what()), expected);
    }
  }
  {  // text held back until the file is closed
    OutputFiles files;
    auto& f = files.add(dir + "full.json", "metric");
    files.create(FileSet());
    f.stream() << "{ }";
    try {
      files.close();
      FAIL() << "no exception";
    } catch (const std::ios_base::failure& e) {
      EXPECT_EQ(std::string(e.what()), expected);
    }
  }
  {  // a stream failing midway writes nothing more and reports at close
    OutputFiles files;
    auto& f = files.add(dir + "full.json", "metric");
    files.create(FileSet());
    const std::string block(1 << 17, 'x');
    f.stream() << block;
    EXPECT_TRUE(f.stream().bad());
    f.stream() << "more";
    EXPECT_THROW(f.flush(), std::ios_base::failure);
    try {
      files.close();
      FAIL() << "no exception";
    } catch (const std::ios_base::failure& e) {
      EXPECT_EQ(std::string(e.what()), expected);
    }
  }
  {  // text that waited for the files to be committed; the file after the
     // failed one is given up, and a writer that goes on hears why
    OutputFiles files;
    files.add(dir + "full.json", "metric").stream() << "{ }";
    auto& next = files.add(dir + "next.csv", "output");
    files.create(FileSet());
    EXPECT_THROW(files.commit(), std::ios_base::failure);
    EXPECT_FALSE(exists(dir + "next.csv"));
    try {
      next.write("1\n", 2);
      FAIL() << "no exception";
    } catch (const std::ios_base::failure& e) {
      EXPECT_EQ(std::string(e.what()), expected);
    }
  }
}

// Writes past `bytes` fail with EFBIG while it lives, as under ulimit -f.
// Only the soft limit is lowered, so that it can be put back unprivileged.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    const rlimit lowered{bytes, saved_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit saved_{};
  void (*old_handler_)(int) = nullptr;
};

// What a failed or missing write leaves of a CSV and a JSON file: rows are
// kept whole, JSON whole or not at all; and which failures OutputFiles::stop
// names (those no writer heard of).
struct PartialCase {
  const char* name;
  std::size_t limit;  // bytes a file may grow to
  void (*run)(cmdstan::CsvWriter& csv, std::ostream& json);
  bool close;        // the run ends well (close) or on an error (stop)
  const char* csv;   // what is left of out.csv
  bool json_left;    // side.json is there, whole
  std::vector<std::string> named;  // by close's exception or stop
};

const std::string json_text = "{ \"x\" : \"" + std::string(100, 'x') + "\" }\n";

TEST_F(OutputFilesTest, JsonFilesAreWholeOrRemoved) {
  using cmdstan::CsvWriter;
  const std::string out = "out.csv", side = "side.json";
  const PartialCase cases[] = {
      {"both whole", 1000,
       [](CsvWriter& csv, std::ostream& json) {
         csv(std::vector<double>{1, 2});
         json << json_text;
       },
       true, "# h\n1,2\n", true, {}},
      {"the JSON past the limit, at close", 60,
       [](CsvWriter& csv, std::ostream& json) {
         csv(std::vector<double>{1, 2});
         json << json_text;
       },
       true, "# h\n1,2\n", false, {"side.json"}},
      {"the JSON past the limit, on a run that fails", 60,
       [](CsvWriter& csv, std::ostream& json) {
         csv(std::vector<double>{1, 2});
         json << json_text;
       },
       false, "# h\n1,2\n", false, {"side.json"}},
      {"a JSON block past the limit as it is written", 60,
       [](CsvWriter& csv, std::ostream& json) {
         csv(std::vector<double>{1, 2});
         json << std::string(1 << 17, ' ');
         EXPECT_TRUE(json.bad());
       },
       false, "# h\n1,2\n", false, {"side.json"}},
      {"a JSON never written, on a run that ends well", 1000,
       [](CsvWriter& csv, std::ostream&) { csv(std::vector<double>{1, 2}); },
       true, "# h\n1,2\n", false, {}},
      {"a JSON never written, on a run that fails", 1000,
       [](CsvWriter& csv, std::ostream&) { csv(std::vector<double>{1, 2}); },
       false, "# h\n1,2\n", false, {}},
      // The row's writer heard of its failure (and has said so): stop names
      // only the JSON, cut short when sent last.
      {"rows past the limit keep the whole ones; the JSON goes", 10,
       [](CsvWriter& csv, std::ostream& json) {
         csv(std::vector<double>{1, 2});
         json << json_text;
         EXPECT_THROW(csv(std::vector<double>{3, 4}), std::ios_base::failure);
       },
       false, "# h\n1,2\n", false, {"side.json"}},
      // close names every file that failed, not just the first.
      {"both past the limit, at close", 10,
       [](CsvWriter& csv, std::ostream& json) {
         csv(std::vector<double>{1, 2});
         json << json_text;
         try {
           csv(std::vector<double>{3, 4});
         } catch (const std::ios_base::failure&) {
         }
       },
       true, "# h\n1,2\n", false, {"out.csv", "side.json"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink((dir + out).c_str());
    ::unlink((dir + side).c_str());
    std::vector<std::string> named;
    {
      OutputFiles files;
      CsvWriter csv(files.add(dir + out, "output"), 6);
      std::ostream& json
          = files.add(dir + side, "metric", cmdstan::Partial::remove).stream();
      csv("h");
      files.create(FileSet());
      FileSizeLimit limit(c.limit);
      c.run(csv, json);
      if (c.close) {
        try {
          files.close();
        } catch (const std::exception& e) {
          named.push_back(e.what());
        }
      } else {
        named = files.stop();
      }
    }
    std::string all;
    for (const auto& m : named)
      all += m + "\n";
    for (const auto& name : c.named)
      EXPECT_NE(all.find("Cannot write to " + dir + name + ": File too large"),
                std::string::npos)
          << all;
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'),
              static_cast<long>(c.named.size())) << all;
    EXPECT_EQ(read_all(dir + out), c.csv);
    EXPECT_EQ(exists(dir + side), c.json_left);
    if (c.json_left)
      EXPECT_EQ(read_all(dir + side), json_text);
  }
}

TEST_F(OutputFilesTest, AJsonFileThatFailsIsRemovedThroughALink) {
  const std::string target = file("metric.json", "{ \"earlier\" : 1 }\n");
  ASSERT_EQ(::symlink(target.c_str(), (dir + "link.json").c_str()), 0);
  OutputFiles files;
  std::ostream& json
      = files.add(dir + "link.json", "metric", cmdstan::Partial::remove)
            .stream();
  files.create(FileSet());
  {
    FileSizeLimit limit(10);
    json << "{ \"a long member\" : 1 }\n";
    EXPECT_THROW(files.close(), std::ios_base::failure);
  }
  EXPECT_FALSE(exists(target));
  // A device takes no harm and is left in place.
  ASSERT_EQ(::symlink("/dev/full", (dir + "full.json").c_str()), 0);
  OutputFiles device;
  device.add(dir + "full.json", "metric", cmdstan::Partial::remove).stream()
      << "{ }";
  device.create(FileSet());
  EXPECT_THROW(device.close(), std::ios_base::failure);
  EXPECT_TRUE(exists(dir + "full.json"));
}

}  // namespace
