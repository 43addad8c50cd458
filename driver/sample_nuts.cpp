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

namespace cmdstan {

namespace {

// The diagonal and dense services take the same arguments; `adapted` and
// `fixed` forward them to the two services of one metric.
template <class Adapted, class Fixed>
int nuts_with_metric(SampleJob& j, Adapted adapted, Fixed fixed) {
  // Taken once from the run context, so both service calls below get the same model, logger and
  // interrupt.
  auto& model = j.ctx.model;
  auto& log = j.ctx.logger;
  auto& stop = j.ctx.interrupt;
  // With adaptation on, the service also takes the step-size adaptation settings (delta, gamma,
  // kappa, t0), the three warmup window sizes and the per-chain metric writers.
  if (j.adapt)
    return adapted(model, j.num_chains, j.inits, j.metrics, j.seed, j.id,
                   j.init_radius, j.num_warmup, j.num_samples, j.thin,
                   j.save_warmup, j.refresh, j.stepsize, j.stepsize_jitter,
                   j.max_depth, j.delta, j.gamma, j.kappa, j.t0, j.init_buffer,
                   j.term_buffer, j.window, stop, log, j.init_writers,
                   j.sample_writers, j.diagnostic_writers, j.metric_writers);
  // The non-adapting service gets the same inputs without those settings and without the metric
  // writers.
  return fixed(model, j.num_chains, j.inits, j.metrics, j.seed, j.id,
               j.init_radius, j.num_warmup, j.num_samples, j.thin,
               j.save_warmup, j.refresh, j.stepsize, j.stepsize_jitter,
               j.max_depth, stop, log, j.init_writers, j.sample_writers,
               j.diagnostic_writers);
}

}  // namespace

// Chooses the services by the metric text. dense_e and diag_e share one argument list and go
// through nuts_with_metric; any other text, unit_e included, reaches the unit_e calls at the end.
int run_nuts(SampleJob& j) {
  namespace sample = stan::services::sample;
  if (j.metric == "dense_e")
    return nuts_with_metric(
        j, [](auto&... a) { return sample::hmc_nuts_dense_e_adapt(a...); },
        [](auto&... a) { return sample::hmc_nuts_dense_e(a...); });
  if (j.metric == "diag_e")
    return nuts_with_metric(
        j, [](auto&... a) { return sample::hmc_nuts_diag_e_adapt(a...); },
        [](auto&... a) { return sample::hmc_nuts_diag_e(a...); });
  // The unit_e services take no starting metric and no warmup window sizes, so job.metrics is not
  // read on this path and the services are called directly rather than through nuts_with_metric.
  auto& model = j.ctx.model;
  auto& log = j.ctx.logger;
  auto& stop = j.ctx.interrupt;
  if (j.adapt)
    return sample::hmc_nuts_unit_e_adapt(
        model, j.num_chains, j.inits, j.seed, j.id, j.init_radius,
        j.num_warmup, j.num_samples, j.thin, j.save_warmup, j.refresh,
        j.stepsize, j.stepsize_jitter, j.max_depth, j.delta, j.gamma, j.kappa,
        j.t0, stop, log, j.init_writers, j.sample_writers,
        j.diagnostic_writers, j.metric_writers);
  return sample::hmc_nuts_unit_e(
      model, j.num_chains, j.inits, j.seed, j.id, j.init_radius, j.num_warmup,
      j.num_samples, j.thin, j.save_warmup, j.refresh, j.stepsize,
      j.stepsize_jitter, j.max_depth, stop, log, j.init_writers,
      j.sample_writers, j.diagnostic_writers);
}

}  // namespace cmdstan
