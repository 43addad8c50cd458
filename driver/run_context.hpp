#ifndef TRELVANE_DRIVER_RUN_CONTEXT_HPP
#define TRELVANE_DRIVER_RUN_CONTEXT_HPP

// What every method runner gets: the arguments, the model, the log and the
// settings shared by all methods. A new method is one more `run_<method>`
// function below, defined in its own translation unit, and one more entry
// in the dispatch table of command.cpp.

#include "driver/arguments.hpp"
#include "driver/console_logger.hpp"
#include "driver/csv_writer.hpp"
#include "driver/data_input.hpp"
#include "driver/file_identity.hpp"
#include "driver/output_files.hpp"

#include <stan/callbacks/interrupt.hpp>
#include <stan/callbacks/json_writer.hpp>
#include <stan/model/model_base.hpp>

#include <memory>
#include <string>
#include <vector>

namespace cmdstan {

struct RunContext {
  const Arguments& args;
  stan::model::model_base& model;
  ConsoleLogger& logger;
  stan::callbacks::interrupt& interrupt;
  std::string start_datetime;
  FileSet inputs;       // every file the run reads
  OutputFiles outputs;  // every file it writes
};

// The writers of output files. Each names its file in ctx.outputs and
// holds its header until create_outputs(ctx) creates every file at once,
// which each method calls once its inputs are read; the first names or
// values written (or a JSON side file's first text) then commit them all
// (OutputFiles::commit).
//
// The output CSV of chain k of n gets the full comment header: versions,
// model name, start time, the argument tree and the model's compile
// information.
CsvWriter open_output_csv(RunContext& ctx, int k = 0, int n = 1);
// The diagnostic CSV of chain k of n gets the short header (no start time,
// no compile information); without a diagnostic file the writer writes
// nothing.
CsvWriter open_diagnostic_csv(RunContext& ctx, int k = 0, int n = 1);
// Any other CSV file, with the full header; `what` names it in messages.
CsvWriter open_csv(RunContext& ctx, const std::string& name,
                   const std::string& what);
// A JSON side file at the precision of the output values; `what` names it
// in messages. A default-constructed writer writes nothing.
struct Unowned {
  void operator()(std::ostream*) const {}
};
using JsonWriter = stan::callbacks::json_writer<std::ostream, Unowned>;
JsonWriter open_json(RunContext& ctx, const std::string& name,
                     const std::string& what);

// Creates every output file named so far, after checking them against the
// inputs and each other (OutputFiles::create).
void create_outputs(RunContext& ctx);

// The `init` argument for n chains or paths: a number is the radius of the
// uniform initial draws, anything else a file (per chain, as
// read_chain_contexts reads it) whose missing values are drawn at radius 2.
// Throws std::invalid_argument for a negative or non-finite radius, and
// fails as the services' initialisation would when the values given for
// some chain are outside the parameters' support, or when a start that
// draws nothing (every value given, or radius 0) has no finite log density
// and gradient, evaluated with or without the Jacobian as the method's
// service does: so that such a run ends before it creates any output.
struct Inits {
  double radius = 2;
  std::vector<ContextPtr> contexts;  // one per chain; empty for a radius
};
Inits read_inits(RunContext& ctx, int n = 1, bool jacobian = true);

// The line-search settings of bfgs, lbfgs and pathfinder, read under
// `path` ("method.pathfinder.").
struct LineSearch {
  double init_alpha, tol_obj, tol_rel_obj, tol_grad, tol_rel_grad, tol_param;
  LineSearch(const Arguments& a, const std::string& path);
};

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
