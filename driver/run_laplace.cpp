// The laplace method: draws from the normal approximation at a given mode.
// The mode comes from an optimize output CSV or from a JSON file of
// constrained values; the Stan service computes the Hessian and the draws.

#include "driver/data_input.hpp"
#include "driver/draws_input.hpp"
#include "driver/file_names.hpp"
#include "driver/run_context.hpp"

#include <stan/services/optimize/laplace_sample.hpp>

#include <fstream>
#include <iostream>
#include <stdexcept>

namespace cmdstan {

namespace {

// The service draws through the Cholesky factor of the negative Hessian
// without asking whether it exists: at a mode that is no strict maximum (a
// parameter at its bound, a flat direction) every draw would be NaN. The
// Hessian passes through the diagnostic writer before any draw is made, so
// this writer hands it on and, once the record is complete, stops the run
// there. The service writes only these three entries.
class HessianCheck final : public stan::callbacks::structured_writer {
 public:
  explicit HessianCheck(stan::callbacks::structured_writer& out) : out_(out) {}
  void begin_record() override { out_.begin_record(); }
  void end_record() override {
    out_.end_record();
    if (!problem_.empty())
      throw std::domain_error(problem_);
  }
  void write(const std::string& key, double value) override {
    out_.write(key, value);
  }
  void write(const std::string& key, const Eigen::VectorXd& vec) override {
    out_.write(key, vec);
  }
  void write(const std::string& key, const Eigen::MatrixXd& mat) override {
    out_.write(key, mat);
    if (key == "Hessian" && !negative_definite(mat))
      problem_ = "The Hessian at the mode is not negative definite, so the "
                 "normal approximation there has no covariance: the mode is "
                 "not a strict maximum (is a parameter at its bound?). "
                 "Optimize again, e.g. from other initial values, and pass "
                 "that mode.";
  }

 private:
  static bool negative_definite(const Eigen::MatrixXd& hessian) {
    return hessian.allFinite()
           && Eigen::LLT<Eigen::MatrixXd>(-hessian).info() == Eigen::Success;
  }
  stan::callbacks::structured_writer& out_;
  std::string problem_;
};


// The first row of an optimize CSV, its parameter columns unconstrained.
std::vector<double> read_mode_csv(const std::string& file,
                                  const stan::model::model_base& model) {
  std::ifstream in = open_input_file(file, "mode");
  const std::vector<double> constrained = read_mode_values(
      in, "Mode file '" + file + "'", parameter_names(model));
  std::vector<double> unconstrained;
  model.unconstrain_array(constrained, unconstrained, &std::cout);
  return unconstrained;
}

std::vector<double> read_mode(const std::string& file,
                              const stan::model::model_base& model) {
  const std::string suffix = split_suffix(file).second;
  if (suffix == ".csv")
    return read_mode_csv(file, model);
  if (suffix != ".json")
    throw std::invalid_argument("Mode file must be a CSV or JSON file: '"
                                + file + "'");
  auto context = read_var_context(file, "mode", std::cerr);
  std::vector<int> params_i;
  std::vector<double> unconstrained;
  model.transform_inits(*context, params_i, unconstrained, &std::cout);
  return unconstrained;
}

}  // namespace

int run_laplace(RunContext& ctx) {
  const Arguments& a = ctx.args;
  const std::string l = "method.laplace.";
  const std::string& mode = a.get_string(l + "mode");
  if (mode.empty())
    throw std::invalid_argument(
        "Method laplace needs the mode: mode=<optimize CSV or JSON file>");

  // The mode is read before any file is created.
  const std::vector<double> mode_r = read_mode(mode, ctx.model);
  ctx.inputs.add(mode, "mode");
  const Eigen::VectorXd theta_hat
      = Eigen::Map<const Eigen::VectorXd>(mode_r.data(), mode_r.size());

  CsvWriter out = open_output_csv(ctx);
  // Without diagnostic_file the writer has no stream and writes nothing.
  const std::string& diagnostic_file = a.get_string("output.diagnostic_file");
  JsonWriter diagnostic
      = diagnostic_file.empty()
            ? JsonWriter()
            : open_json(ctx, chain_json_name(diagnostic_file, "", 0, 0, 1),
                        "diagnostic");
  create_outputs(ctx);

  const int draws = a.get_int(l + "draws");
  const bool calculate_lp = a.get_bool(l + "calculate_lp");
  const int refresh = a.get_int("output.refresh");
  const stan::model::model_base& model = ctx.model;
  HessianCheck hessian(diagnostic);
  return a.get_bool(l + "jacobian")
             ? stan::services::laplace_sample<true>(
                   model, theta_hat, draws, calculate_lp, a.seed(), refresh,
                   ctx.interrupt, ctx.logger, out, hessian)
             : stan::services::laplace_sample<false>(
                   model, theta_hat, draws, calculate_lp, a.seed(), refresh,
                   ctx.interrupt, ctx.logger, out, hessian);
}

}  // namespace cmdstan
