/*
 * Implements the CSV writer the services call. Each call builds one line in `line_`, and `emit`
 * hands it to the `OutputFile` in one write followed by a flush. A writer either borrows a file or
 * owns a one-file `OutputFiles` that it creates and commits in its constructor. The header call
 * records which columns hold counts, and later rows use that record to format those columns.
 * Comment lines never commit the run's files, while names (unless `names_before_start` was called)
 * and values do.
 */
#include "driver/csv_writer.hpp"

#include "driver/number_format.hpp"

#include <cerrno>
#include <set>
#include <ios>
#include <system_error>

namespace cmdstan {

CsvWriter::CsvWriter(OutputFile& file, int precision,
                     std::string comment_prefix, std::string separator)
    : file_(&file),
      precision_(precision),
      prefix_(std::move(comment_prefix)),
      separator_(std::move(separator)) {
  line_.reserve(4096);
}

CsvWriter::CsvWriter(const std::string& path, int precision,
                     std::string comment_prefix, std::string separator)
    : own_(std::make_unique<OutputFiles>()),
      precision_(precision),
      prefix_(std::move(comment_prefix)),
      separator_(std::move(separator)) {
  // The owned set is created against an empty `FileSet` and committed at once, so this file is
  // written directly rather than waiting for a run to start.
  file_ = &own_->add(path, "output");
  own_->create(FileSet());
  own_->commit();
  line_.reserve(4096);
}

void CsvWriter::close() {
  if (own_)
    own_->close();
}

// Each line goes out whole and at once, so that rows already written
// survive a later failure. Comment lines are no content: the services
// write names and values only once their initial values are found, and
// that is when the run's files replace any earlier ones.
void CsvWriter::emit(bool content) {
  line_.push_back('\n');
  try {
    if (content)
      file_->commit();
    file_->write(line_.data(), line_.size());
    file_->flush();
  } catch (...) {
    // Clearing the buffer on failure keeps the half-built line from being prefixed to the next
    // call's line.
    line_.clear();
    throw;
  }
  line_.clear();
}

void CsvWriter::append_values(const double* values, std::size_t n,
                              const std::string& separator) {
  // Reserves the worst case per value, `max_formatted_double` plus one separator, so appending
  // never reallocates mid-row.
  line_.reserve(line_.size() + n * (max_formatted_double + separator.size()));
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0)
      line_ += separator;
    // Rows wider than the recorded marks, or rows written with no header, format the extra values
    // as doubles.
    if (i < count_columns_.size() && count_columns_[i])
      append_count(line_, values[i], precision_);
    else
      append_double(line_, values[i], precision_);
  }
}

void CsvWriter::operator()(const std::vector<std::string>& names) {
  if (!file_ || names.empty())
    return;
  static const std::set<std::string> counts{"treedepth__", "n_leapfrog__",
                                            "divergent__", "path__"};
  // Reset on each header so that marks from an earlier header do not carry over.
  count_columns_.clear();
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0)
      line_ += separator_;
    line_ += names[i];
    count_columns_.push_back(counts.count(names[i]) > 0);
  }
  emit(names_commit_);
}

void CsvWriter::operator()(const std::vector<double>& values) {
  if (!file_ || values.empty())
    return;
  append_values(values.data(), values.size(), separator_);
  emit();
}

void CsvWriter::operator()() {
  if (!file_)
    return;
  line_ = prefix_;
  emit(false);
}

void CsvWriter::operator()(const std::string& message) {
  if (!file_)
    return;
  line_ = prefix_;
  line_ += message;
  emit(false);
}

void CsvWriter::operator()(const Eigen::Matrix<double, -1, -1>& values) {
  if (!file_)
    return;
  for (Eigen::Index j = 0; j < values.cols(); ++j) {
    // For example, a 3×2 matrix gives two lines of three values each.
    append_values(values.col(j).data(), values.rows(), ", ");
    emit();
  }
}

void CsvWriter::operator()(const Eigen::Matrix<double, -1, 1>& values) {
  if (!file_)
    return;
  append_values(values.data(), values.size(), ", ");
  emit();
}

void CsvWriter::operator()(const Eigen::Matrix<double, 1, -1>& values) {
  if (!file_)
    return;
  append_values(values.data(), values.size(), ", ");
  emit();
}

}  // namespace cmdstan
