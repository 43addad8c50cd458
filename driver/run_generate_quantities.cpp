// The generate_quantities method: the model's generated quantities for
// every draw of a fitted Stan CSV file, one output file per input file.

#include "driver/draws_input.hpp"
#include "driver/file_names.hpp"
#include "driver/run_context.hpp"

#include <stan/services/sample/standalone_gqs.hpp>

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

  // Every input is read and checked before any output file is created.
  std::vector<Eigen::MatrixXd> draws;
  for (int k = 0; k < n; ++k) {
    const std::string file = chain_csv_name(fitted, id, k, n);
    draws.push_back(read_parameter_draws(file, "fitted_params", ctx.model));
    ctx.inputs.add(file, "fitted_params");
  }

  std::vector<CsvWriter> files;
  std::vector<GqColumns> writers;
  files.reserve(n);  // the writers refer to the files
  writers.reserve(n);
  for (int k = 0; k < n; ++k) {
    files.push_back(open_output_csv(ctx, k, n));
    writers.emplace_back(files.back());
    open_diagnostic_csv(ctx, k, n);  // nothing for it beyond its header
  }
  create_outputs(ctx);
  return stan::services::standalone_generate(ctx.model, n, draws, a.seed(),
                                             ctx.interrupt, ctx.logger,
                                             writers);
}

}  // namespace cmdstan
