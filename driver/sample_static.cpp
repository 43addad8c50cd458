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

int run_static_hmc(SampleJob& j) {
  namespace sample = stan::services::sample;
  auto& model = j.ctx.model;
  auto& log = j.ctx.logger;
  auto& stop = j.ctx.interrupt;
  const stan::io::var_context& init = *j.inits[0];
  stan::callbacks::writer& iw = j.init_writers[0];
  stan::callbacks::writer& sw = j.sample_writers[0];
  stan::callbacks::writer& dw = j.diagnostic_writers[0];
  if (j.metric == "unit_e") {
    if (j.adapt)
      return sample::hmc_static_unit_e_adapt(
          model, init, j.seed, j.id, j.init_radius, j.num_warmup,
          j.num_samples, j.thin, j.save_warmup, j.refresh, j.stepsize,
          j.stepsize_jitter, j.int_time, j.delta, j.gamma, j.kappa, j.t0, stop,
          log, iw, sw, dw);
    return sample::hmc_static_unit_e(
        model, init, j.seed, j.id, j.init_radius, j.num_warmup, j.num_samples,
        j.thin, j.save_warmup, j.refresh, j.stepsize, j.stepsize_jitter,
        j.int_time, stop, log, iw, sw, dw);
  }
  // Without a metric file these overloads start from the unit metric.
  const stan::io::var_context* metric = j.metrics[0].get();
  if (j.metric == "dense_e") {
    if (j.adapt)
      return metric
                 ? sample::hmc_static_dense_e_adapt(
                       model, init, *metric, j.seed, j.id, j.init_radius,
                       j.num_warmup, j.num_samples, j.thin, j.save_warmup,
                       j.refresh, j.stepsize, j.stepsize_jitter, j.int_time,
                       j.delta, j.gamma, j.kappa, j.t0, j.init_buffer,
                       j.term_buffer, j.window, stop, log, iw, sw, dw)
                 : sample::hmc_static_dense_e_adapt(
                       model, init, j.seed, j.id, j.init_radius, j.num_warmup,
                       j.num_samples, j.thin, j.save_warmup, j.refresh,
                       j.stepsize, j.stepsize_jitter, j.int_time, j.delta,
                       j.gamma, j.kappa, j.t0, j.init_buffer, j.term_buffer,
                       j.window, stop, log, iw, sw, dw);
    return metric ? sample::hmc_static_dense_e(
                        model, init, *metric, j.seed, j.id, j.init_radius,
                        j.num_warmup, j.num_samples, j.thin, j.save_warmup,
                        j.refresh, j.stepsize, j.stepsize_jitter, j.int_time,
                        stop, log, iw, sw, dw)
                  : sample::hmc_static_dense_e(
                        model, init, j.seed, j.id, j.init_radius, j.num_warmup,
                        j.num_samples, j.thin, j.save_warmup, j.refresh,
                        j.stepsize, j.stepsize_jitter, j.int_time, stop, log,
                        iw, sw, dw);
  }
  if (j.adapt)
    return metric
               ? sample::hmc_static_diag_e_adapt(
                     model, init, *metric, j.seed, j.id, j.init_radius,
                     j.num_warmup, j.num_samples, j.thin, j.save_warmup,
                     j.refresh, j.stepsize, j.stepsize_jitter, j.int_time,
                     j.delta, j.gamma, j.kappa, j.t0, j.init_buffer,
                     j.term_buffer, j.window, stop, log, iw, sw, dw)
               : sample::hmc_static_diag_e_adapt(
                     model, init, j.seed, j.id, j.init_radius, j.num_warmup,
                     j.num_samples, j.thin, j.save_warmup, j.refresh,
                     j.stepsize, j.stepsize_jitter, j.int_time, j.delta,
                     j.gamma, j.kappa, j.t0, j.init_buffer, j.term_buffer,
                     j.window, stop, log, iw, sw, dw);
  return metric ? sample::hmc_static_diag_e(
                      model, init, *metric, j.seed, j.id, j.init_radius,
                      j.num_warmup, j.num_samples, j.thin, j.save_warmup,
                      j.refresh, j.stepsize, j.stepsize_jitter, j.int_time,
                      stop, log, iw, sw, dw)
                : sample::hmc_static_diag_e(
                      model, init, j.seed, j.id, j.init_radius, j.num_warmup,
                      j.num_samples, j.thin, j.save_warmup, j.refresh,
                      j.stepsize, j.stepsize_jitter, j.int_time, stop, log,
                      iw, sw, dw);
}

int run_fixed_param(SampleJob& j) {
  return stan::services::sample::fixed_param(
      j.ctx.model, j.num_chains, j.inits, j.seed, j.id, j.init_radius,
      j.num_samples, j.thin, j.refresh, j.ctx.interrupt, j.ctx.logger,
      j.init_writers, j.sample_writers, j.diagnostic_writers);
}

}  // namespace cmdstan
