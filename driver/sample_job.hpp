#ifndef TRELVANE_DRIVER_SAMPLE_JOB_HPP
#define TRELVANE_DRIVER_SAMPLE_JOB_HPP

// Everything a sampling service call needs, set up by run_sample
// (arguments, files, initial values) and handed to the translation unit
// that instantiates the services of one sampler family.

#include "driver/csv_writer.hpp"
#include "driver/run_context.hpp"

#include <stan/callbacks/writer.hpp>

#include <memory>
#include <string>
#include <vector>

namespace cmdstan {

struct SampleJob {
  explicit SampleJob(RunContext& c) : ctx(c) {}
  RunContext& ctx;
  std::size_t num_chains = 1;
  unsigned int seed = 0;
  unsigned int id = 1;
  double init_radius = 2;
  std::vector<ContextPtr> inits;    // one per chain
  std::vector<ContextPtr> metrics;  // one per chain: the starting metric

  int num_warmup = 0, num_samples = 0, thin = 1, refresh = 0;
  bool save_warmup = false, adapt = true;
  double delta = 0, gamma = 0, kappa = 0, t0 = 0;
  unsigned int init_buffer = 0, term_buffer = 0, window = 0;
  std::string metric;  // unit_e, diag_e or dense_e
  double stepsize = 1, stepsize_jitter = 0, int_time = 0;
  int max_depth = 10;

  std::vector<stan::callbacks::writer> init_writers;
  std::vector<CsvWriter> sample_writers, diagnostic_writers;
  std::vector<JsonWriter> metric_writers;
};

// One per sampler family, each in its own translation unit.
int run_nuts(SampleJob& job);
int run_static_hmc(SampleJob& job);
int run_fixed_param(SampleJob& job);

}  // namespace cmdstan

#endif
