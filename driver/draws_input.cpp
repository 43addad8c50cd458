/*
 * Reads parameter values back from Stan CSV output. read_parameter_draws uses Stan's CSV reader
 * for the metadata, header and rows. It then finds the model's parameter columns with
 * parameter_columns and returns just those columns after checking that each value is finite.
 * read_mode_values parses optimize output by hand: it keeps the first non-comment line as the
 * header and the last one as the mode, matches the columns the same way, and converts each field
 * with parse_number. Every failure is a std::invalid_argument starting with `where`.
 */
#include "driver/draws_input.hpp"

#include "driver/data_input.hpp"

#include <stan/io/stan_csv_reader.hpp>

#include <cctype>
#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace cmdstan {

namespace {

// prettify_stan_csv_name edits in place, so the name is taken by value and the caller's string is
// left as it is.
std::string pretty(std::string name) {
  stan::io::prettify_stan_csv_name(name);
  return name;
}

// The name must be longer than two characters, so a column named just "__" does not count as a
// leading sampler column.
bool ends_with_underscores(const std::string& name) {
  return name.size() > 2 && name.compare(name.size() - 2, 2, "__") == 0;
}

std::vector<std::string> split_commas(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  std::string field;
  while (std::getline(in, field, ','))
    fields.push_back(field);
  // getline yields no field after a trailing comma, so one empty field is added: "a,b," gives
  // three fields, which keeps the count comparable with the header. An empty line gives none.
  if (!line.empty() && line.back() == ',')
    fields.emplace_back();
  return fields;
}

double parse_number(const std::string& text, const std::string& where) {
  std::size_t used = 0;
  double value = 0;
  try {
    // stod skips leading blanks and sets `used` to the characters it took. When it throws, on no
    // digits or a value out of range, `used` is reset so the check below rejects the text.
    // Trailing blanks are allowed: " 1.5 " passes and "1.5x" does not.
    value = std::stod(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  while (used < text.size() && std::isspace(static_cast<unsigned char>(text[used])))
    ++used;
  if (text.empty() || used != text.size())
    throw std::invalid_argument(where + " has a value that is not a number: '"
                                + text + "'");
  return value;
}

}  // namespace

std::vector<std::string> parameter_names(
    const stan::model::model_base& model) {
  std::vector<std::string> names;
  model.constrained_param_names(names, false, false);
  return names;
}

ParameterColumns parameter_columns(const std::vector<std::string>& header,
                                   const std::vector<std::string>& names,
                                   const std::string& where) {
  // The parameters must follow the leading "__" columns in an unbroken run. For example, a header
  // of lp__, mu, sigma with names mu, sigma gives first 1 and count 2. A header of lp__, sigma, mu
  // fails at column 2, where 'mu' was expected.
  std::size_t first = 0;
  while (first < header.size() && ends_with_underscores(header[first]))
    ++first;
  for (std::size_t j = 0; j < names.size(); ++j) {
    const std::size_t k = first + j;
    if (k >= header.size() || pretty(header[k]) != pretty(names[j]))
      throw std::invalid_argument(
          where + " does not hold the model's parameters: expected column "
          + std::to_string(k + 1) + " to be '" + names[j] + "', found "
          + (k < header.size() ? "'" + header[k] + "'" : "no such column"));
  }
  return {first, names.size()};
}

Eigen::MatrixXd read_parameter_draws(const std::string& file,
                                     const std::string& what,
                                     const stan::model::model_base& model) {
  // The file is opened first, so a missing or non-regular file gets open_input_file's message
  // rather than a parse error.
  std::ifstream in = open_input_file(file, what);
  return read_parameter_draws(in, what + " file '" + file + "'",
                              parameter_names(model));
}

Eigen::MatrixXd read_parameter_draws(std::istream& in, const std::string& where,
                                     const std::vector<std::string>& names) {
  using reader = stan::io::stan_csv_reader;
  stan::io::stan_csv_metadata metadata;
  reader::read_metadata(in, metadata);
  // Names are reported as the file has them.
  std::vector<std::string> header;
  if (!reader::read_header(in, header, false))
    throw std::invalid_argument(where + " has no header row of column names");
  const ParameterColumns params = parameter_columns(header, names, where);

  // Comment lines between the header and the first row (an adaptation
  // block) would stop the row reader before it starts.
  std::string line;
  while (in.peek() == '#')
    std::getline(in, line);
  Eigen::MatrixXd rows;
  stan::io::stan_csv_timing timing;
  bool found;
  try {
    // The reader's own exceptions are rethrown with `where` in front, so callers see a single
    // exception type.
    found = reader::read_samples(in, rows, timing);
  } catch (const std::exception& e) {
    throw std::invalid_argument(where + ": " + e.what());
  }
  if (!found || rows.rows() == 0)
    throw std::invalid_argument(where + " holds no draws");
  // A row width that differs from the header would shift the offsets found by parameter_columns
  // onto the wrong values.
  if (static_cast<std::size_t>(rows.cols()) != header.size())
    throw std::invalid_argument(
        where + ": the rows have " + std::to_string(rows.cols())
        + " values but the header names " + std::to_string(header.size())
        + " columns");

  // Only the parameter columns are copied, and every row is kept.
  Eigen::MatrixXd draws = rows.middleCols(params.first, params.count);
  // Draw numbers in the message are 1-based, and the column is named as the file spells it.
  for (Eigen::Index r = 0; r < draws.rows(); ++r)
    for (Eigen::Index j = 0; j < draws.cols(); ++j)
      if (!std::isfinite(draws(r, j)))
        throw std::invalid_argument(
            where + ": the value of '" + header[params.first + j]
            + "' in draw "
            + std::to_string(r + 1) + " is not a finite number");
  return draws;
}

std::vector<double> read_mode_values(std::istream& in, const std::string& where,
                                     const std::vector<std::string>& names) {
  bool from_optimize = false;
  std::vector<std::string> header;
  std::string line, row;
  while (std::getline(in, line)) {
    // Stripping a carriage return keeps CRLF files from carrying '\r' into the last field, where
    // parse_number would reject it.
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (!line.empty() && line[0] == '#') {
      // Any comment line holding this text marks the file, wherever that line appears.
      if (line.find("method = optimize") != std::string::npos)
        from_optimize = true;
    } else if (header.empty()) {
      // Blank lines before the header are skipped, and the first non-blank, non-comment line
      // becomes the header.
      if (!line.empty())
        header = split_commas(line);
    } else if (!line.empty()) {
      row = line;  // with save_iterations the mode is the last of many rows
    }
  }
  if (!from_optimize)
    throw std::invalid_argument(where + " is not the output of method optimize");
  if (header.empty() || row.empty())
    throw std::invalid_argument(where + " has no values");

  const ParameterColumns params = parameter_columns(header, names, where);
  const std::vector<std::string> fields = split_commas(row);
  // A short or long last row is rejected before any field is indexed: for a 4-column header,
  // "1,2,3" reports 3 values for 4 columns.
  if (fields.size() != header.size())
    throw std::invalid_argument(
        where + " has " + std::to_string(fields.size())
        + " values in its last row for " + std::to_string(header.size())
        + " columns");
  std::vector<double> constrained;
  for (std::size_t j = 0; j < params.count; ++j)
    constrained.push_back(parse_number(fields[params.first + j], where));
  return constrained;
}

}  // namespace cmdstan
