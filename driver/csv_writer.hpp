#ifndef TRELVANE_DRIVER_CSV_WRITER_HPP
#define TRELVANE_DRIVER_CSV_WRITER_HPP

// The writer behind every CSV output file: comment lines with a prefix,
// a header row of names, and rows of values formatted at a fixed precision.
// Each line is built in a buffer and handed to the file in one write, then
// flushed, so rows already written survive a later failure.

#include "driver/output_files.hpp"

#include <stan/callbacks/writer.hpp>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace cmdstan {

class CsvWriter final : public stan::callbacks::writer {
 public:
  // A writer without a file: accepts everything and writes nothing.
  CsvWriter() = default;
  // Writes to `file`, which must outlive the writer.
  CsvWriter(OutputFile& file, int precision,
            std::string comment_prefix = "# ",
            std::string separator = ",");
  // Creates or truncates `path` on its own, at once (OutputFiles::create
  // and commit); throws std::ios_base::failure if it cannot.
  CsvWriter(const std::string& path, int precision,
            std::string comment_prefix = "# ",
            std::string separator = ",");
  CsvWriter(CsvWriter&&) = default;
  CsvWriter& operator=(CsvWriter&&) = default;

  void operator()(const std::vector<std::string>& names) override;
  void operator()(const std::vector<double>& values) override;
  void operator()() override;
  void operator()(const std::string& message) override;
  // Matrices are written one column per line, vectors as one line, with
  // ", " between values (the layout the services expect of them).
  void operator()(const Eigen::Matrix<double, -1, -1>& values) override;
  void operator()(const Eigen::Matrix<double, -1, 1>& values) override;
  void operator()(const Eigen::Matrix<double, 1, -1>& values) override;
  bool is_valid() const noexcept override { return file_ != nullptr; }

  // Closes a file the writer created itself, reporting failures.
  void close();

  // The names row, like every row of values, commits the run's files
  // (OutputFiles::commit): the services write it once they have started.
  // For a service that writes it before, the first values commit them.
  void names_before_start() { names_commit_ = false; }

  // Columns of counts (tree depth, leapfrog steps, divergence, path,
  // iteration) print as whole numbers whatever the precision: at sig_figs=0
  // a stream would print 31 steps as "3e+01". The header row marks the
  // sampler's and Pathfinder's count columns by name; a file whose header
  // is a comment marks its own here.
  void set_count_columns(std::vector<bool> columns) {
    count_columns_ = std::move(columns);
  }

 private:
  void append_values(const double* values, std::size_t n,
                     const std::string& separator);
  void emit(bool content = true);  // writes and clears line_

  std::unique_ptr<OutputFiles> own_;  // with the path constructor
  OutputFile* file_ = nullptr;
  int precision_ = 6;
  std::string prefix_;
  std::string separator_ = ",";
  std::string line_;
  std::vector<bool> count_columns_;
  bool names_commit_ = true;
};

}  // namespace cmdstan

#endif
