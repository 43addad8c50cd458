// The generate_quantities method: the model's generated quantities for
// every draw of a fitted Stan CSV file, one output file per input file.

#include "driver/csv_writer.hpp"
#include "driver/file_names.hpp"
#include "driver/run_context.hpp"

#include <stan/io/stan_csv_reader.hpp>
#include <stan/services/sample/standalone_gqs.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace cmdstan {

namespace {

// Keeps the last columns of each row, as many as the header row named.
// With several chains the 2.39 service writes the parameters ahead of the
// generated quantities while its header names only the latter; this keeps
// every file's rows in line with its header (and as plain CSV rows).
class GqColumns final : public stan::callbacks::writer {
 public:
  explicit GqColumns(CsvWriter& out) : out_(out) {}

  void operator()(const std::vector<std::string>& names) override {
    width_ = names.size();
    out_(names);
  }
  void operator()(const std::vector<double>& values) override {
    row(values.data(), values.size());
  }
  void operator()(const Eigen::Matrix<double, -1, 1>& values) override {
    row(values.data(), values.size());
  }
  void operator()(const Eigen::Matrix<double, 1, -1>& values) override {
    row(values.data(), values.size());
  }
  void operator()() override { out_(); }
  void operator()(const std::string& message) override { out_(message); }

 private:
  void row(const double* values, std::size_t n) {
    const std::size_t skip = n > width_ ? n - width_ : 0;
    out_(std::vector<double>(values + skip, values + n));
  }
  CsvWriter& out_;
  std::size_t width_ = 0;
};

std::string pretty(std::string name) {
  stan::io::prettify_stan_csv_name(name);
  return name;
}

bool ends_with_underscores(const std::string& name) {
  return name.size() > 2 && name.compare(name.size() - 2, 2, "__") == 0;
}

// The parameter columns of every row of a fitted Stan CSV file, warm-up
// rows included. `names` are the model's parameter names.
Eigen::MatrixXd read_fitted(const std::string& file,
                            const std::vector<std::string>& names) {
  using reader = stan::io::stan_csv_reader;
  std::ifstream in(file);
  if (!in)
    throw std::invalid_argument("Cannot open fitted_params file '" + file
                                + "'");
  const std::string where = "fitted_params file '" + file + "'";
  stan::io::stan_csv_metadata metadata;
  reader::read_metadata(in, metadata);
  // Names are compared in one spelling ("beta.1" and "beta[1]" agree) but
  // reported as the file has them.
  std::vector<std::string> header;
  if (!reader::read_header(in, header, false))
    throw std::invalid_argument(where + " has no header row of column names");

  std::size_t first = 0;
  while (first < header.size() && ends_with_underscores(header[first]))
    ++first;
  for (std::size_t j = 0; j < names.size(); ++j) {
    const std::size_t k = first + j;
    if (k >= header.size() || pretty(header[k]) != pretty(names[j]))
      throw std::invalid_argument(
          "The columns of " + where
          + " do not match the model's parameters: expected '" + names[j]
          + "' in column " + std::to_string(k + 1) + ", found "
          + (k < header.size() ? "'" + header[k] + "'" : "no such column"));
  }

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
  } catch (const std::invalid_argument& e) {
    throw std::invalid_argument(where + ": " + e.what());
  }
  if (!found || rows.rows() == 0)
    throw std::invalid_argument(where + " holds no draws");
  if (static_cast<std::size_t>(rows.cols()) != header.size())
    throw std::invalid_argument(
        where + ": the rows have " + std::to_string(rows.cols())
        + " values but the header names " + std::to_string(header.size())
        + " columns");

  Eigen::MatrixXd draws = rows.middleCols(first, names.size());
  for (Eigen::Index r = 0; r < draws.rows(); ++r)
    for (Eigen::Index j = 0; j < draws.cols(); ++j)
      if (!std::isfinite(draws(r, j)))
        throw std::invalid_argument(
            where + ": the value of '" + header[first + j] + "' in draw "
            + std::to_string(r + 1) + " is not a finite number");
  return draws;
}

bool same_file(const std::string& a, const std::string& b) {
  namespace fs = std::filesystem;
  std::error_code ec1, ec2;
  const fs::path pa = fs::weakly_canonical(a, ec1);
  const fs::path pb = fs::weakly_canonical(b, ec2);
  if (ec1 || ec2)
    return fs::path(a).lexically_normal() == fs::path(b).lexically_normal();
  return pa == pb;
}

}  // namespace

int run_generate_quantities(RunContext& ctx) {
  const Arguments& a = ctx.args;
  const std::string& fitted
      = a.get_string("method.generate_quantities.fitted_params");
  const int n = a.get_int("method.generate_quantities.num_chains");
  const int id = a.get_int("id");
  if (fitted.empty())
    throw std::invalid_argument(
        "generate_quantities needs a Stan CSV file of draws: "
        "fitted_params=<file>.csv");
  if (split_suffix(fitted).second != ".csv")
    throw std::invalid_argument("fitted_params must name a Stan CSV file "
                                "ending in .csv: '" + fitted + "'");

  const std::string& output = a.get_string("output.file");
  std::vector<std::string> inputs, outputs;
  for (int k = 0; k < n; ++k) {
    inputs.push_back(chain_csv_name(fitted, id, k, n));
    outputs.push_back(chain_csv_name(output, id, k, n));
  }
  for (const auto& in : inputs)
    for (const auto& out : outputs)
      if (same_file(in, out))
        throw std::invalid_argument("The fitted_params file '" + in
                                    + "' is also the output file");

  // Every input is read and checked before any output file is created.
  std::vector<std::string> names;
  ctx.model.constrained_param_names(names, false, false);
  std::vector<Eigen::MatrixXd> draws;
  for (const auto& in : inputs)
    draws.push_back(read_fitted(in, names));

  const int precision = a.precision();
  std::vector<CsvWriter> files;
  files.reserve(n);
  std::vector<GqColumns> writers;
  writers.reserve(n);
  for (const auto& name : outputs) {
    files.emplace_back(name, precision);
    write_config_header(files.back(), ctx);
    writers.emplace_back(files.back());
  }
  return stan::services::standalone_generate(ctx.model, n, draws, a.seed(),
                                             ctx.interrupt, ctx.logger,
                                             writers);
}

}  // namespace cmdstan
