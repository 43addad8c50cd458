// The NUTS sampling services, for every metric, with and without
// adaptation. Always through the multi-chain overloads: with one chain they
// run the single-chain service.

#include "driver/sample_job.hpp"

#include <stan/services/sample/hmc_nuts_dense_e.hpp>
#include <stan/services/sample/hmc_nuts_dense_e_adapt.hpp>
#include <stan/services/sample/hmc_nuts_diag_e.hpp>
#include <stan/services/sample/hmc_nuts_diag_e_adapt.hpp>
#include <stan/services/sample/hmc_nuts_unit_e.hpp>
#include <stan/services/sample/hmc_nuts_unit_e_adapt.hpp>
#include <stan/io/array_var_context.hpp>
#include <stan/services/util/create_unit_e_dense_inv_metric.hpp>
#include <stan/services/util/create_unit_e_diag_inv_metric.hpp>

namespace cmdstan {

namespace {

// The starting inverse metrics: the given files, or the unit metric.
std::vector<ContextPtr> start_metrics(const SampleJob& job, bool dense) {
  const std::size_t n = job.ctx.model.num_params_r();
  std::vector<ContextPtr> metrics;
  for (const auto& m : job.metrics) {
    if (m)
      metrics.push_back(m);
    else if (dense)
      metrics.push_back(std::make_shared<stan::io::array_var_context>(
          stan::services::util::create_unit_e_dense_inv_metric(n)));
    else
      metrics.push_back(std::make_shared<stan::io::array_var_context>(
          stan::services::util::create_unit_e_diag_inv_metric(n)));
  }
  return metrics;
}

}  // namespace

int run_nuts(SampleJob& j) {
  namespace sample = stan::services::sample;
  auto& model = j.ctx.model;
  auto& log = j.ctx.logger;
  auto& stop = j.ctx.interrupt;
  if (j.metric == "unit_e") {
    if (j.adapt)
      return sample::hmc_nuts_unit_e_adapt(
          model, j.num_chains, j.inits, j.seed, j.id, j.init_radius,
          j.num_warmup, j.num_samples, j.thin, j.save_warmup, j.refresh,
          j.stepsize, j.stepsize_jitter, j.max_depth, j.delta, j.gamma,
          j.kappa, j.t0, stop, log, j.init_writers, j.sample_writers,
          j.diagnostic_writers, j.metric_writers);
    return sample::hmc_nuts_unit_e(
        model, j.num_chains, j.inits, j.seed, j.id, j.init_radius,
        j.num_warmup, j.num_samples, j.thin, j.save_warmup, j.refresh,
        j.stepsize, j.stepsize_jitter, j.max_depth, stop, log, j.init_writers,
        j.sample_writers, j.diagnostic_writers);
  }
  const bool dense = j.metric == "dense_e";
  const std::vector<ContextPtr> metrics = start_metrics(j, dense);
  if (dense) {
    if (j.adapt)
      return sample::hmc_nuts_dense_e_adapt(
          model, j.num_chains, j.inits, metrics, j.seed, j.id, j.init_radius,
          j.num_warmup, j.num_samples, j.thin, j.save_warmup, j.refresh,
          j.stepsize, j.stepsize_jitter, j.max_depth, j.delta, j.gamma,
          j.kappa, j.t0, j.init_buffer, j.term_buffer, j.window, stop, log,
          j.init_writers, j.sample_writers, j.diagnostic_writers,
          j.metric_writers);
    return sample::hmc_nuts_dense_e(
        model, j.num_chains, j.inits, metrics, j.seed, j.id, j.init_radius,
        j.num_warmup, j.num_samples, j.thin, j.save_warmup, j.refresh,
        j.stepsize, j.stepsize_jitter, j.max_depth, stop, log, j.init_writers,
        j.sample_writers, j.diagnostic_writers);
  }
  if (j.adapt)
    return sample::hmc_nuts_diag_e_adapt(
        model, j.num_chains, j.inits, metrics, j.seed, j.id, j.init_radius,
        j.num_warmup, j.num_samples, j.thin, j.save_warmup, j.refresh,
        j.stepsize, j.stepsize_jitter, j.max_depth, j.delta, j.gamma, j.kappa,
        j.t0, j.init_buffer, j.term_buffer, j.window, stop, log,
        j.init_writers, j.sample_writers, j.diagnostic_writers,
        j.metric_writers);
  return sample::hmc_nuts_diag_e(
      model, j.num_chains, j.inits, metrics, j.seed, j.id, j.init_radius,
      j.num_warmup, j.num_samples, j.thin, j.save_warmup, j.refresh,
      j.stepsize, j.stepsize_jitter, j.max_depth, stop, log, j.init_writers,
      j.sample_writers, j.diagnostic_writers);
}

}  // namespace cmdstan
