// The variational method: mean-field or full-rank ADVI through the Stan
// services, with the draws in the output CSV and, when a diagnostic file is
// named, the ELBO trace as CSV.

#include "driver/csv_writer.hpp"
#include "driver/data_input.hpp"
#include "driver/file_names.hpp"
#include "driver/run_context.hpp"

#include <stan/services/experimental/advi/fullrank.hpp>
#include <stan/services/experimental/advi/meanfield.hpp>

#include <iostream>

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

  // The init file is read before any output exists, so a bad one leaves
  // no files behind.
  const InitSetting init = init_setting(a);
  std::unique_ptr<stan::io::var_context> inits
      = read_var_context(init.file, "init", std::cerr);

  const int precision = a.precision();
  CsvWriter out(chain_csv_name(a.get_string("output.file"), id, 0, 1),
                precision);
  write_config_header(out, ctx);
  CsvWriter diagnostic;
  const std::string& diagnostic_name = a.get_string("output.diagnostic_file");
  if (!diagnostic_name.empty()) {
    diagnostic = CsvWriter(chain_csv_name(diagnostic_name, id, 0, 1),
                           precision);
    write_config_header(diagnostic, ctx, false);
  }
  stan::callbacks::writer init_writer;

  namespace advi = stan::services::experimental::advi;
  if (a.has(v + "algorithm.fullrank"))
    return advi::fullrank(ctx.model, *inits, a.seed(), id, init.radius,
                          grad_samples, elbo_samples, iter, tol_rel_obj, eta,
                          adapt, adapt_iter, eval_elbo, output_samples,
                          ctx.interrupt, ctx.logger, init_writer, out,
                          diagnostic);
  return advi::meanfield(ctx.model, *inits, a.seed(), id, init.radius,
                         grad_samples, elbo_samples, iter, tol_rel_obj, eta,
                         adapt, adapt_iter, eval_elbo, output_samples,
                         ctx.interrupt, ctx.logger, init_writer, out,
                         diagnostic);
}

}  // namespace cmdstan
