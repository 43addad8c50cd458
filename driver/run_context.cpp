#include "driver/run_context.hpp"

#include <stan/version.hpp>

#include <stdexcept>

namespace cmdstan {

void write_config_header(stan::callbacks::writer& writer,
                         const RunContext& ctx, bool full) {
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

InitSetting init_setting(const Arguments& args) {
  InitSetting s;
  const std::string& init = args.get_string("init");
  try {
    s.radius = std::stod(init);
  } catch (const std::exception&) {
    s.radius = 2;  // values missing from the file are drawn in (-2, 2)
    s.file = init;
  }
  return s;
}

}  // namespace cmdstan
