#include "driver/draws_input.hpp"

#include <stan/io/stan_csv_reader.hpp>

#include <cmath>
#include <fstream>
#include <stdexcept>

namespace cmdstan {

namespace {

std::string pretty(std::string name) {
  stan::io::prettify_stan_csv_name(name);
  return name;
}

bool ends_with_underscores(const std::string& name) {
  return name.size() > 2 && name.compare(name.size() - 2, 2, "__") == 0;
}

}  // namespace

ParameterColumns parameter_columns(const std::vector<std::string>& header,
                                   const stan::model::model_base& model,
                                   const std::string& where) {
  std::vector<std::string> names;
  model.constrained_param_names(names, false, false);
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
  using reader = stan::io::stan_csv_reader;
  std::ifstream in(file);
  if (!in)
    throw std::invalid_argument("Cannot open " + what + " file '" + file
                                + "'");
  const std::string where = what + " file '" + file + "'";
  stan::io::stan_csv_metadata metadata;
  reader::read_metadata(in, metadata);
  // Names are reported as the file has them.
  std::vector<std::string> header;
  if (!reader::read_header(in, header, false))
    throw std::invalid_argument(where + " has no header row of column names");
  const ParameterColumns params = parameter_columns(header, model, where);

  // Comment lines between the header and the first row (an adaptation
  // block) would stop the row reader before it starts.
  std::string line;
  while (in.peek() == '#')
    std::getline(in, line);
  Eigen::MatrixXd rows;
  stan::io::stan_csv_timing timing;
  bool found;
  try {
    found = reader::read_samples(in, rows, timing);
  } catch (const std::exception& e) {
    throw std::invalid_argument(where + ": " + e.what());
  }
  if (!found || rows.rows() == 0)
    throw std::invalid_argument(where + " holds no draws");
  if (static_cast<std::size_t>(rows.cols()) != header.size())
    throw std::invalid_argument(
        where + ": the rows have " + std::to_string(rows.cols())
        + " values but the header names " + std::to_string(header.size())
        + " columns");

  Eigen::MatrixXd draws = rows.middleCols(params.first, params.count);
  for (Eigen::Index r = 0; r < draws.rows(); ++r)
    for (Eigen::Index j = 0; j < draws.cols(); ++j)
      if (!std::isfinite(draws(r, j)))
        throw std::invalid_argument(
            where + ": the value of '" + header[params.first + j]
            + "' in draw "
            + std::to_string(r + 1) + " is not a finite number");
  return draws;
}

}  // namespace cmdstan
