// The log_prob method: the log density and its gradient at parameter
// values given on the unconstrained scale (params_r) or on the constrained
// scale (named values, or the draws of a Stan CSV file).

#include "driver/data_input.hpp"
#include "driver/draws_input.hpp"
#include "driver/file_names.hpp"
#include "driver/run_context.hpp"

#include <stan/model/log_prob_grad.hpp>

#include <cmath>
#include <iostream>
#include <stdexcept>

namespace cmdstan {

namespace {

using ParamSets = std::vector<std::vector<double>>;

// params_r: one vector, or an array of vectors (stored column-major).
ParamSets read_unconstrained(const std::string& file, std::size_t n) {
  // Reads params_r and cuts it into sets of n values; a model with n equal to 1 also accepts a
  // bare scalar, since empty dims give a width of 1 and one set.
  auto context = read_var_context(file, "unconstrained parameters", std::cerr);
  if (!context->contains_r("params_r"))
    throw std::invalid_argument("Unconstrained parameters file '" + file
                                + "' has no variable params_r");
  const std::vector<size_t> dims = context->dims_r("params_r");
  const std::vector<double> values = context->vals_r("params_r");
  // A vector of n values has dims {n} and makes one set; an array of k vectors has dims {k, n} and
  // makes k sets; three or more dims are refused just below.
  const std::size_t width = dims.empty() ? 1 : dims.back();
  const std::size_t sets = dims.size() == 2 ? dims[0] : 1;
  if (dims.size() > 2 || width != n)
    throw std::invalid_argument(
        "params_r in '" + file + "' must hold vectors of "
        + std::to_string(n) + " unconstrained values; found "
        + std::to_string(width));
  ParamSets result(sets, std::vector<double>(n));
  // Values arrive column-major, so with dims {3, 2} the value at set index i and element index j
  // is values[i + j*3]; for example, set index 1, element index 1 is values[4].
  for (std::size_t i = 0; i < sets; ++i)
    for (std::size_t j = 0; j < n; ++j)
      result[i][j] = values[i + j * sets];
  return result;
}

ParamSets read_constrained(const std::string& file,
                           const stan::model::model_base& model) {
  ParamSets result;
  // Each CSV row is one draw of constrained values and becomes its own set, while any other file
  // yields exactly one set through transform_inits.
  if (split_suffix(file).second == ".csv") {
    const Eigen::MatrixXd draws
        = read_parameter_draws(file, "constrained parameters", model);
    // One contiguous buffer is reused for every row: a row of the column-major matrix is not
    // contiguous in memory, so it is copied in before unconstrain_array reads it.
    std::vector<double> constrained(draws.cols());
    for (Eigen::Index r = 0; r < draws.rows(); ++r) {
      Eigen::Map<Eigen::RowVectorXd>(constrained.data(), draws.cols())
          = draws.row(r);
      result.emplace_back();
      model.unconstrain_array(constrained, result.back(), &std::cout);
    }
    return result;
  }
  auto context = read_var_context(file, "constrained parameters", std::cerr);
  std::vector<int> params_i;
  result.emplace_back();
  model.transform_inits(*context, params_i, result[0], &std::cout);
  return result;
}

// The log density at an infinite value is not a number, and at NaN the
// model stops with its own message: both are refused alike, by name.
void check_finite(const ParamSets& sets, const std::string& file,
                  const stan::model::model_base& model) {
  std::vector<std::string> names;
  // Only the unconstrained parameter names are fetched; if a set is longer than the list of names,
  // the message falls back to the 1-based position.
  model.unconstrained_param_names(names, false, false);
  for (std::size_t i = 0; i < sets.size(); ++i)
    for (std::size_t j = 0; j < sets[i].size(); ++j)
      if (!std::isfinite(sets[i][j]))
        throw std::invalid_argument(
            "Parameters file '" + file + "': the unconstrained value of '"
            + (j < names.size() ? names[j] : std::to_string(j + 1))
            + "' in set " + std::to_string(i + 1)
            + " is not a finite number");
}

}  // namespace

int run_log_prob(RunContext& ctx) {
  const Arguments& a = ctx.args;
  const std::string& unconstrained
      = a.get_string("method.log_prob.unconstrained_params");
  const std::string& constrained
      = a.get_string("method.log_prob.constrained_params");
  // Both empty and both given are refused alike.
  if (unconstrained.empty() == constrained.empty())
    throw std::invalid_argument(
        "log_prob needs exactly one of unconstrained_params and "
        "constrained_params");
  const bool jacobian = a.get_bool("method.log_prob.jacobian");
  stan::model::model_base& model = ctx.model;

  // Inputs first: a bad parameter file leaves no output behind.
  const std::string& file = unconstrained.empty() ? constrained : unconstrained;
  ParamSets sets = unconstrained.empty()
                       ? read_constrained(constrained, model)
                       : read_unconstrained(unconstrained, model.num_params_r());
  check_finite(sets, file, model);
  ctx.inputs.add(file, unconstrained.empty() ? "constrained_params"
                                             : "unconstrained_params");
  CsvWriter out = open_output_csv(ctx);
  open_diagnostic_csv(ctx);  // nothing for it beyond its header
  create_outputs(ctx);

  // The header is lp__ followed by one g_ column per unconstrained parameter; for parameters mu
  // and sigma it reads lp__, g_mu, g_sigma.
  std::vector<std::string> names{"lp__"};
  std::vector<std::string> params;
  model.unconstrained_param_names(params, false, false);
  for (const auto& p : params)
    names.push_back("g_" + p);
  out(names);

  std::vector<int> params_i;
  std::vector<double> gradient;
  std::vector<double> row;
  for (auto& params_r : sets) {
    // The first template argument drops constant terms; the second adds the Jacobian of the
    // transform only when jacobian is set. gradient is refilled for each set.
    const double lp
        = jacobian ? stan::model::log_prob_grad<true, true>(
                         model, params_r, params_i, gradient, &std::cout)
                   : stan::model::log_prob_grad<true, false>(
                         model, params_r, params_i, gradient, &std::cout);
    // Each row is lp followed by its gradient, one row per set in the order the sets were read;
    // the row buffer is reused across sets.
    row.assign(1, lp);
    row.insert(row.end(), gradient.begin(), gradient.end());
    out(row);
  }
  // Errors reach the caller as exceptions, so a run that gets this far always returns 0.
  return 0;
}

}  // namespace cmdstan
