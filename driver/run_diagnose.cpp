// The diagnose method: the model's autodiff gradient against finite
// differences at one initial point. The service writes the comparison table
// as comments into the output CSV and reports how many checks failed.

#include "driver/csv_writer.hpp"
#include "driver/data_input.hpp"
#include "driver/file_names.hpp"
#include "driver/run_context.hpp"

#include <stan/services/diagnose/diagnose.hpp>

#include <iostream>

namespace cmdstan {

int run_diagnose(RunContext& ctx) {
  const Arguments& a = ctx.args;
  const InitSetting init = init_setting(a);
  auto init_context = read_var_context(init.file, "init", std::cerr);

  CsvWriter out(chain_csv_name(a.get_string("output.file"), 0, 0, 1),
                a.precision());
  write_config_header(out, ctx);
  const std::string& diagnostic = a.get_string("output.diagnostic_file");
  if (!diagnostic.empty()) {
    CsvWriter diag(chain_csv_name(diagnostic, 0, 0, 1), a.precision());
    write_config_header(diag, ctx, false);
  }

  const std::string test = "method.diagnose.test.gradient.";
  stan::callbacks::writer init_writer;
  const int failed = stan::services::diagnose::diagnose(
      ctx.model, *init_context, a.seed(), a.get_int("id"), init.radius,
      a.get_real(test + "epsilon"), a.get_real(test + "error"), ctx.interrupt,
      ctx.logger, init_writer, out);
  if (failed > 0)
    std::cerr << "Gradient check failed for " << failed << " of "
              << ctx.model.num_params_r() << " parameters (error > "
              << a.get_real(test + "error") << ")" << std::endl;
  return failed == 0 ? 0 : 1;
}

}  // namespace cmdstan
