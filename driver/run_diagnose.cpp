// The diagnose method: the model's autodiff gradient against finite
// differences at one initial point. The service writes the comparison table
// as comments into the output CSV and reports how many checks failed.

#include "driver/run_context.hpp"

#include <stan/services/diagnose/diagnose.hpp>

#include <iostream>

namespace cmdstan {

int run_diagnose(RunContext& ctx) {
  const Arguments& a = ctx.args;
  const Inits init = read_inits(ctx);
  CsvWriter out = open_output_csv(ctx);
  open_diagnostic_csv(ctx);  // nothing for it beyond its header
  create_outputs(ctx);

  const std::string test = "method.diagnose.test.gradient.";
  stan::callbacks::writer init_writer;
  const int failed = stan::services::diagnose::diagnose(
      ctx.model, *init.contexts[0], a.seed(), a.get_int("id"), init.radius,
      a.get_real(test + "epsilon"), a.get_real(test + "error"), ctx.interrupt,
      ctx.logger, init_writer, out);
  // The table is all comments, so nothing has committed the files yet; a
  // failed check is a result too, and is kept.
  ctx.outputs.commit();
  if (failed > 0)
    std::cerr << "Gradient check failed for " << failed << " of "
              << ctx.model.num_params_r() << " parameters (error > "
              << a.get_real(test + "error") << ")" << std::endl;
  return failed == 0 ? 0 : 1;
}

}  // namespace cmdstan
