// The laplace method: draws from the normal approximation at a given mode.
// The mode comes from an optimize output CSV or from a JSON file of
// constrained values; the Stan service computes the Hessian and the draws.

#include "driver/data_input.hpp"
#include "driver/draws_input.hpp"
#include "driver/file_names.hpp"
#include "driver/run_context.hpp"

#include <stan/services/optimize/laplace_sample.hpp>

#include <cmath>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace cmdstan {

namespace {

// The service draws through the Cholesky factor of the negative Hessian
// without asking whether it exists: at a mode that is no strict maximum (a
// parameter at its bound, a flat direction), or where the density is not
// finite, every draw would be NaN. The Hessian is found here first, as the
// service finds it, so that such a mode is refused before any file is
// created.
template <bool Jacobian>
void check_hessian(const stan::model::model_base& model,
                   const Eigen::VectorXd& theta_hat) {
  std::stringstream messages;
  const auto log_density = [&](auto&& theta) {
    return model.template log_prob<true, Jacobian, stan::math::var>(
        theta, &messages);
  };
  double log_p;
  Eigen::VectorXd gradient;
  Eigen::MatrixXd hessian;
  stan::math::internal::finite_diff_hessian_auto(log_density, theta_hat, log_p,
                                                 gradient, hessian);
  if (!std::isfinite(log_p))
    throw std::domain_error(
        "The log density at the mode is " + std::to_string(log_p)
        + ", not a finite number, so there is no normal approximation "
          "there. Optimize again and pass that mode.");
  if (!hessian.allFinite()
      || Eigen::LLT<Eigen::MatrixXd>(-hessian).info() != Eigen::Success)
    throw std::domain_error(
        "The Hessian at the mode is not negative definite, so the normal "
        "approximation there has no covariance: the mode is not a strict "
        "maximum (is a parameter at its bound?). Optimize again, e.g. from "
        "other initial values, and pass that mode.");
}

// The optimum of an optimize CSV (its last row), its parameter columns
// unconstrained.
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
  const bool jacobian = a.get_bool(l + "jacobian");
  if (jacobian)
    check_hessian<true>(ctx.model, theta_hat);
  else
    check_hessian<false>(ctx.model, theta_hat);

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
  return jacobian
             ? stan::services::laplace_sample<true>(
                   model, theta_hat, draws, calculate_lp, a.seed(), refresh,
                   ctx.interrupt, ctx.logger, out, diagnostic)
             : stan::services::laplace_sample<false>(
                   model, theta_hat, draws, calculate_lp, a.seed(), refresh,
                   ctx.interrupt, ctx.logger, out, diagnostic);
}

}  // namespace cmdstan
