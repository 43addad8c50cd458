#include "driver/run_context.hpp"

#include "driver/file_names.hpp"

#include <stan/io/chained_var_context.hpp>
#include <stan/io/random_var_context.hpp>
#include <stan/services/util/create_rng.hpp>
#include <stan/services/util/initialize.hpp>
#include <stan/version.hpp>

#include <cmath>
#include <sstream>
#include <stdexcept>

namespace cmdstan {

namespace {

void write_config_header(CsvWriter& writer, const RunContext& ctx,
                         bool full) {
  writer("stan_version_major = " + std::to_string(STAN_MAJOR));
  writer("stan_version_minor = " + std::to_string(STAN_MINOR));
  writer("stan_version_patch = " + std::to_string(STAN_PATCH));
  writer("model = " + ctx.model.model_name());
  if (full)
    writer("start_datetime = " + ctx.start_datetime);
  for (const auto& line : ctx.args.echo_lines())
    writer(line);
  if (full)
    for (const auto& line : ctx.model.model_compile_info())
      writer(line);
}

}  // namespace

CsvWriter open_csv(RunContext& ctx, const std::string& name,
                   const std::string& what) {
  CsvWriter writer(ctx.outputs.add(name, what), ctx.args.precision());
  write_config_header(writer, ctx, true);
  return writer;
}

CsvWriter open_output_csv(RunContext& ctx, int k, int n) {
  return open_csv(ctx,
                  chain_csv_name(ctx.args.get_string("output.file"),
                                 ctx.args.get_int("id"), k, n),
                  "output");
}

CsvWriter open_diagnostic_csv(RunContext& ctx, int k, int n) {
  const std::string& name = ctx.args.get_string("output.diagnostic_file");
  if (name.empty())
    return CsvWriter();
  CsvWriter writer(
      ctx.outputs.add(chain_csv_name(name, ctx.args.get_int("id"), k, n),
                      "diagnostic"),
      ctx.args.precision());
  write_config_header(writer, ctx, false);
  return writer;
}

JsonWriter open_json(RunContext& ctx, const std::string& name,
                     const std::string& what) {
  std::ostream& stream = ctx.outputs.add(name, what, Partial::remove).stream();
  stream.precision(ctx.args.precision());
  return JsonWriter(std::unique_ptr<std::ostream, Unowned>(&stream));
}

void create_outputs(RunContext& ctx) { ctx.outputs.create(ctx.inputs); }

namespace {

// The services try the initial values once the outputs exist; what can be
// known before is checked here. Values given outside the parameters'
// support fail every attempt, whatever is drawn for the others. A start
// that draws nothing (every parameter given, or radius 0) is tried now, as
// the service will try it: once, with the same messages.
void check_start(RunContext& ctx, const stan::io::var_context& init,
                 double radius, bool jacobian, const std::string& file) {
  std::vector<std::string> names;
  ctx.model.get_param_names(names, false, false);
  std::size_t given = 0;
  for (const auto& name : names)
    given += init.contains_r(name) ? 1 : 0;
  auto rng = stan::services::util::create_rng(0, 1);
  if (given > 0) {
    stan::io::random_var_context drawn(ctx.model, rng, 2, false);
    stan::io::chained_var_context values(init, drawn);
    std::vector<int> params_i;
    std::vector<double> params_r;
    std::stringstream messages;
    try {
      ctx.model.transform_inits(values, params_i, params_r, &messages);
    } catch (const std::exception& e) {
      // A value outside its bounds is a domain error; anything else is a
      // value of the wrong shape, which the reader names. The reader's text
      // keeps a line of its own, beginning as it does ("Exception: "), for
      // callers that show only such lines.
      const bool domain = dynamic_cast<const std::domain_error*>(&e);
      throw std::invalid_argument(
          "Initialization failed: init file '" + file + "' has "
          + (domain ? "values outside the parameters' support:\n"
                    : "values whose sizes do not match the parameters':\n")
          + e.what());
    }
  }
  if (given < names.size() && radius != 0)
    return;  // drawn anew by each of the service's attempts
  stan::callbacks::writer unused;
  if (jacobian)
    stan::services::util::initialize<true>(ctx.model, init, rng, radius,
                                           false, ctx.logger, unused);
  else
    stan::services::util::initialize<false>(ctx.model, init, rng, radius,
                                            false, ctx.logger, unused);
}

}  // namespace

Inits read_inits(RunContext& ctx, int n, bool jacobian) {
  const Arguments& args = ctx.args;
  Inits inits;
  const std::string& init = args.get_string("init");
  std::string file;
  // The parser has refused a radius that is negative or not finite (the
  // uniform draws in (-radius, radius) would never end or fail outright).
  InitSpec spec;
  std::string why;
  if (!parse_init(init, spec, &why))
    throw std::invalid_argument("Invalid init=" + init + ": " + why);
  file = spec.is_radius ? "" : init;
  inits.radius = spec.radius;
  std::vector<std::string> files;
  inits.contexts = read_chain_contexts(file, args.get_int("id"), n, "init",
                                       "", &files);
  for (const auto& f : files)
    ctx.inputs.add(f, "init");
  for (std::size_t k = 0; k < inits.contexts.size(); ++k)
    if (k == 0 || (!file.empty() && files[k] != files[k - 1]))
      check_start(ctx, *inits.contexts[k], inits.radius, jacobian,
                  file.empty() ? init : files[k]);
  return inits;
}

LineSearch::LineSearch(const Arguments& a, const std::string& path)
    : init_alpha(a.get_real(path + "init_alpha")),
      tol_obj(a.get_real(path + "tol_obj")),
      tol_rel_obj(a.get_real(path + "tol_rel_obj")),
      tol_grad(a.get_real(path + "tol_grad")),
      tol_rel_grad(a.get_real(path + "tol_rel_grad")),
      tol_param(a.get_real(path + "tol_param")) {}

}  // namespace cmdstan
