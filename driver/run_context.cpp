#include "driver/run_context.hpp"

#include "driver/file_names.hpp"

#include <stan/version.hpp>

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

CsvWriter open_csv(const RunContext& ctx, const std::string& name) {
  CsvWriter writer(name, ctx.args.precision());
  write_config_header(writer, ctx, true);
  return writer;
}

CsvWriter open_output_csv(const RunContext& ctx, int k, int n) {
  return open_csv(ctx, chain_csv_name(ctx.args.get_string("output.file"),
                                      ctx.args.get_int("id"), k, n));
}

CsvWriter open_diagnostic_csv(const RunContext& ctx, int k, int n) {
  const std::string& name = ctx.args.get_string("output.diagnostic_file");
  if (name.empty())
    return CsvWriter();
  CsvWriter writer(chain_csv_name(name, ctx.args.get_int("id"), k, n),
                   ctx.args.precision());
  write_config_header(writer, ctx, false);
  return writer;
}

std::unique_ptr<std::ofstream> open_json(const Arguments& args,
                                         const std::string& name,
                                         const std::string& what) {
  auto stream = std::make_unique<std::ofstream>(name);
  if (!*stream)
    throw std::invalid_argument("Cannot open " + what + " file '" + name
                                + "'");
  stream->precision(args.precision());
  return stream;
}

Inits read_inits(const Arguments& args, int n) {
  Inits inits;
  const std::string& init = args.get_string("init");
  // The parser has refused a radius that is negative or not finite (the
  // uniform draws in (-radius, radius) would never end or fail outright).
  InitSpec spec;
  std::string why;
  if (!parse_init(init, spec, &why))
    throw std::invalid_argument("Invalid init=" + init + ": " + why);
  const std::string file = spec.is_radius ? "" : init;
  inits.radius = spec.radius;
  inits.contexts
      = read_chain_contexts(file, args.get_int("id"), n, "init");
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
