#ifndef TRELVANE_DRIVER_RUN_CONTEXT_HPP
#define TRELVANE_DRIVER_RUN_CONTEXT_HPP

// What every method runner gets: the arguments, the model, the log and the
// settings shared by all methods. A new method is one more `run_<method>`
// function below, defined in its own translation unit, and one more entry
// in the dispatch table of command.cpp.

#include "driver/arguments.hpp"
#include "driver/console_logger.hpp"

#include <stan/callbacks/interrupt.hpp>
#include <stan/callbacks/writer.hpp>
#include <stan/io/var_context.hpp>
#include <stan/model/model_base.hpp>

#include <string>

namespace cmdstan {

struct RunContext {
  const Arguments& args;
  stan::model::model_base& model;
  ConsoleLogger& logger;
  stan::callbacks::interrupt& interrupt;
  std::string start_datetime;
};

// The comment block at the top of an output CSV: versions, model name,
// start time, the argument tree and the model's compile information. The
// diagnostic files get the short form (no start time, no compile info).
void write_config_header(stan::callbacks::writer& writer,
                         const RunContext& ctx, bool full = true);

// The `init` argument: a radius when it reads as a number, else a file.
struct InitSetting {
  double radius = 2;
  std::string file;  // empty when `init` is a radius
};
InitSetting init_setting(const Arguments& args);

int run_sample(RunContext& ctx);
int run_log_prob(RunContext& ctx);
int run_optimize(RunContext& ctx);
int run_laplace(RunContext& ctx);
int run_diagnose(RunContext& ctx);
int run_variational(RunContext& ctx);
int run_pathfinder(RunContext& ctx);
int run_generate_quantities(RunContext& ctx);

}  // namespace cmdstan

#endif
