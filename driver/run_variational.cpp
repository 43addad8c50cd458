// The variational method: mean-field or full-rank ADVI through the Stan
// services, with the draws in the output CSV and, when a diagnostic file is
// named, the ELBO trace as CSV.

#include "driver/run_context.hpp"

#include <stan/services/experimental/advi/fullrank.hpp>
#include <stan/services/experimental/advi/meanfield.hpp>

namespace cmdstan {

int run_variational(RunContext& ctx) {
  const Arguments& a = ctx.args;
  const std::string v = "method.variational.";
  const int grad_samples = a.get_int(v + "grad_samples");
  const int elbo_samples = a.get_int(v + "elbo_samples");
  const int iter = a.get_int(v + "iter");
  const double tol_rel_obj = a.get_real(v + "tol_rel_obj");
  const double eta = a.get_real(v + "eta");
  const bool adapt = a.get_bool(v + "adapt.engaged");
  const int adapt_iter = a.get_int(v + "adapt.iter");
  const int eval_elbo = a.get_int(v + "eval_elbo");
  const int output_samples = a.get_int(v + "output_samples");
  // ADVI runs as one chain: its random stream is the run's id.
  const unsigned int id = static_cast<unsigned int>(a.get_int("id"));

  // Inputs first: a bad init file leaves no output behind.
  const Inits init = read_inits(ctx);
  const stan::io::var_context& inits = *init.contexts[0];
  CsvWriter out = open_output_csv(ctx);
  CsvWriter diagnostic = open_diagnostic_csv(ctx);
  create_outputs(ctx);
  // Its rows are iteration, time and ELBO under a comment header.
  diagnostic.set_count_columns({true});
  stan::callbacks::writer init_writer;

  // Both families take the same arguments.
  auto run = [&](auto service) {
    return service(ctx.model, inits, a.seed(), id, init.radius, grad_samples,
                   elbo_samples, iter, tol_rel_obj, eta, adapt, adapt_iter,
                   eval_elbo, output_samples, ctx.interrupt, ctx.logger,
                   init_writer, out, diagnostic);
  };
  namespace advi = stan::services::experimental::advi;
  if (a.has(v + "algorithm.fullrank"))
    return run([](auto&&... x) { return advi::fullrank(x...); });
  return run([](auto&&... x) { return advi::meanfield(x...); });
}

}  // namespace cmdstan
