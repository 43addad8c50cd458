// Sets up a sampling run: reads the settings, initial values and metrics,
// creates the output files with their headers, then calls the sampler.

#include "driver/file_names.hpp"
#include "driver/sample_job.hpp"

#include <stan/io/array_var_context.hpp>
#include <stan/services/util/create_unit_e_dense_inv_metric.hpp>
#include <stan/services/util/create_unit_e_diag_inv_metric.hpp>
#include <stan/services/util/read_dense_inv_metric.hpp>
#include <stan/services/util/read_diag_inv_metric.hpp>

#include <stdexcept>

namespace cmdstan {

namespace {

// The starting inverse metric of each chain: the metric file's inv_metric
// (parsed even for unit_e, which then ignores it), or the unit metric.
std::vector<ContextPtr> start_metrics(SampleJob& job,
                                      const std::string& file) {
  // With a metric file, read_chain_contexts gives one context per chain and fills files with the
  // names it read, and each of those names is recorded as an input.
  if (!file.empty()) {
    std::vector<std::string> files;
    auto metrics = read_chain_contexts(file, job.id, job.num_chains, "metric",
                                       "inv_metric", &files);
    for (const auto& f : files)
      job.ctx.inputs.add(f, "metric");
    // The services read the metric only once the outputs exist: its shape
    // is checked now, as they check it (unit_e ignores it).
    const std::size_t n = job.ctx.model.num_params_r();
    for (std::size_t k = 0; k < metrics.size(); ++k) {
      // A chain whose context is the very same object as the previous chain's shares that file,
      // which has already been checked.
      if (k > 0 && metrics[k] == metrics[k - 1])
        continue;
      // Only dense_e and diag_e are checked; any other metric gets no check here.
      if (job.metric == "dense_e")
        stan::services::util::read_dense_inv_metric(*metrics[k], n,
                                                    job.ctx.logger);
      else if (job.metric == "diag_e")
        stan::services::util::read_diag_inv_metric(*metrics[k], n,
                                                   job.ctx.logger);
    }
    return metrics;
  }
  // Without a file, each chain gets its own unit metric context: dense for dense_e and diagonal
  // for every other metric.
  const std::size_t n = job.ctx.model.num_params_r();
  std::vector<ContextPtr> metrics;
  for (std::size_t k = 0; k < job.num_chains; ++k)
    metrics.push_back(std::make_shared<stan::io::array_var_context>(
        job.metric == "dense_e"
            ? stan::services::util::create_unit_e_dense_inv_metric(n)
            : stan::services::util::create_unit_e_diag_inv_metric(n)));
  return metrics;
}

}  // namespace

// All inputs (metrics, then initial values) are read and every output is named before
// create_outputs; the job then goes to one of three runners.
int run_sample(RunContext& ctx) {
  const Arguments& a = ctx.args;
  SampleJob job(ctx);
  const std::string s = "method.sample.";
  const int n = a.get_int(s + "num_chains");
  job.num_chains = n;
  job.seed = a.seed();
  job.id = a.get_int("id");
  job.num_warmup = a.get_int(s + "num_warmup");
  job.num_samples = a.get_int(s + "num_samples");
  job.thin = a.get_int(s + "thin");
  job.save_warmup = a.get_bool(s + "save_warmup");
  job.refresh = a.get_int("output.refresh");
  job.adapt = a.get_bool(s + "adapt.engaged");
  job.delta = a.get_real(s + "adapt.delta");
  job.gamma = a.get_real(s + "adapt.gamma");
  job.kappa = a.get_real(s + "adapt.kappa");
  job.t0 = a.get_real(s + "adapt.t0");
  job.init_buffer = a.get_uint(s + "adapt.init_buffer");
  job.term_buffer = a.get_uint(s + "adapt.term_buffer");
  job.window = a.get_uint(s + "adapt.window");
  // nuts implies hmc; without hmc, no metric, stepsize or metrics are set and the run goes to
  // fixed_param.
  const bool hmc = a.has(s + "algorithm.hmc");
  const bool nuts = hmc && a.has(s + "algorithm.hmc.engine.nuts");
  if (hmc) {
    const std::string h = s + "algorithm.hmc.";
    job.metric = a.get_string(h + "metric");
    job.stepsize = a.get_real(h + "stepsize");
    job.stepsize_jitter = a.get_real(h + "stepsize_jitter");
    // Only the chosen engine's field is set: max_depth for nuts, int_time for the static engine.
    if (nuts)
      job.max_depth = a.get_int(h + "engine.nuts.max_depth");
    else
      job.int_time = a.get_real(h + "engine.static.int_time");
    job.metrics = start_metrics(job, a.get_string(h + "metric_file"));
  }
  // Initial values are checked with the Jacobian, since read_inits is called with its default.
  Inits inits = read_inits(ctx, n);
  job.init_radius = inits.radius;
  job.inits = std::move(inits.contexts);

  const std::string& output = a.get_string("output.file");
  // save_metric counts only for hmc, and without adaptation it is refused before any output file
  // is named.
  const bool save_metric = hmc && a.get_bool(s + "adapt.save_metric");
  if (save_metric && !job.adapt)
    throw std::invalid_argument(
        "save_metric needs adaptation: set adapt engaged=true");
  // Index k lines up the four writer lists for chain k. The init writers are default-constructed,
  // and each metric file takes output's name with _metric added, one per chain.
  for (int k = 0; k < n; ++k) {
    job.init_writers.emplace_back();
    job.sample_writers.push_back(open_output_csv(ctx, k, n));
    job.diagnostic_writers.push_back(open_diagnostic_csv(ctx, k, n));
    job.metric_writers.push_back(
        save_metric ? open_json(ctx,
                                chain_json_name(output, "_metric", job.id, k,
                                                n),
                                "metric")
                    : JsonWriter());
  }
  // Only now do the named files exist, all created at once, after every input above has been read
  // and checked.
  create_outputs(ctx);

  // Static HMC runs when hmc is chosen with any engine other than nuts.
  if (!hmc)
    return run_fixed_param(job);
  return nuts ? run_nuts(job) : run_static_hmc(job);
}

}  // namespace cmdstan
