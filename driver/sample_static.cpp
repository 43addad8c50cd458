// Static HMC (one chain, every metric, with and without adaptation) and the
// fixed-parameter sampler.

#include "driver/sample_job.hpp"

#include <stan/services/sample/fixed_param.hpp>
#include <stan/services/sample/hmc_static_dense_e.hpp>
#include <stan/services/sample/hmc_static_dense_e_adapt.hpp>
#include <stan/services/sample/hmc_static_diag_e.hpp>
#include <stan/services/sample/hmc_static_diag_e_adapt.hpp>
#include <stan/services/sample/hmc_static_unit_e.hpp>
#include <stan/services/sample/hmc_static_unit_e_adapt.hpp>

namespace cmdstan {

namespace {

// The diagonal and dense services take the same arguments; `adapted` and
// `fixed` forward them to the two services of one metric.
template <class Adapted, class Fixed>
int static_with_metric(SampleJob& j, Adapted adapted, Fixed fixed) {
  // Static HMC runs one chain. Only the first entry of the inits, metrics and writer vectors is
  // used, so each must hold at least one, and num_chains is not read.
  auto& model = j.ctx.model;
  auto& log = j.ctx.logger;
  auto& stop = j.ctx.interrupt;
  const stan::io::var_context& init = *j.inits[0];
  const stan::io::var_context& metric = *j.metrics[0];
  // The adapting service also takes the step-size adaptation settings and the warmup window sizes;
  // unlike the NUTS path, no metric writers are passed.
  if (j.adapt)
    return adapted(model, init, metric, j.seed, j.id, j.init_radius,
                   j.num_warmup, j.num_samples, j.thin, j.save_warmup,
                   j.refresh, j.stepsize, j.stepsize_jitter, j.int_time,
                   j.delta, j.gamma, j.kappa, j.t0, j.init_buffer,
                   j.term_buffer, j.window, stop, log, j.init_writers[0],
                   j.sample_writers[0], j.diagnostic_writers[0]);
  // int_time is passed in the place where the NUTS services take max_depth.
  return fixed(model, init, metric, j.seed, j.id, j.init_radius, j.num_warmup,
               j.num_samples, j.thin, j.save_warmup, j.refresh, j.stepsize,
               j.stepsize_jitter, j.int_time, stop, log, j.init_writers[0],
               j.sample_writers[0], j.diagnostic_writers[0]);
}

}  // namespace

// dense_e and diag_e go through static_with_metric; any other metric text runs the unit_e services
// below.
int run_static_hmc(SampleJob& j) {
  namespace sample = stan::services::sample;
  if (j.metric == "dense_e")
    return static_with_metric(
        j, [](auto&... a) { return sample::hmc_static_dense_e_adapt(a...); },
        [](auto&... a) { return sample::hmc_static_dense_e(a...); });
  if (j.metric == "diag_e")
    return static_with_metric(
        j, [](auto&... a) { return sample::hmc_static_diag_e_adapt(a...); },
        [](auto&... a) { return sample::hmc_static_diag_e(a...); });
  // unit_e takes no starting metric, so job.metrics is not read here and may be empty. The warmup
  // window sizes are not passed either.
  auto& model = j.ctx.model;
  auto& log = j.ctx.logger;
  auto& stop = j.ctx.interrupt;
  const stan::io::var_context& init = *j.inits[0];
  if (j.adapt)
    return sample::hmc_static_unit_e_adapt(
        model, init, j.seed, j.id, j.init_radius, j.num_warmup, j.num_samples,
        j.thin, j.save_warmup, j.refresh, j.stepsize, j.stepsize_jitter,
        j.int_time, j.delta, j.gamma, j.kappa, j.t0, stop, log,
        j.init_writers[0], j.sample_writers[0], j.diagnostic_writers[0]);
  return sample::hmc_static_unit_e(
      model, init, j.seed, j.id, j.init_radius, j.num_warmup, j.num_samples,
      j.thin, j.save_warmup, j.refresh, j.stepsize, j.stepsize_jitter,
      j.int_time, stop, log, j.init_writers[0], j.sample_writers[0],
      j.diagnostic_writers[0]);
}

// Unlike static HMC, this passes the whole per-chain vectors and num_chains. No warmup,
// adaptation, step size or metric setting is read, and of the run lengths only num_samples and
// thin are used.
int run_fixed_param(SampleJob& j) {
  return stan::services::sample::fixed_param(
      j.ctx.model, j.num_chains, j.inits, j.seed, j.id, j.init_radius,
      j.num_samples, j.thin, j.refresh, j.ctx.interrupt, j.ctx.logger,
      j.init_writers, j.sample_writers, j.diagnostic_writers);
}

}  // namespace cmdstan
