#include "driver/command.hpp"

#include "driver/arguments.hpp"
#include "driver/config_json.hpp"
#include "driver/console_logger.hpp"
#include "driver/data_input.hpp"
#include "driver/file_names.hpp"
#include "driver/model_factory.hpp"
#include "driver/open_file_limit.hpp"
#include "driver/run_context.hpp"

#include <stan/math/prim/core/init_threadpool_tbb.hpp>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <map>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace cmdstan {

namespace {

using Runner = int (*)(RunContext&);

const std::map<std::string, Runner>& runners() {
  static const std::map<std::string, Runner> table{
      {"sample", run_sample},
      {"log_prob", run_log_prob},
      {"optimize", run_optimize},
      {"laplace", run_laplace},
      {"diagnose", run_diagnose},
      {"variational", run_variational},
      {"pathfinder", run_pathfinder},
      {"generate_quantities", run_generate_quantities},
  };
  return table;
}

// Settings that are valid one by one but not together; checked before any
// file is created.
void check_configuration(const Arguments& args) {
  check_output_name(args.get_string("output.file"), "output");
  const std::string& diagnostic = args.get_string("output.diagnostic_file");
  if (!diagnostic.empty())
    check_output_name(diagnostic, "diagnostic");
  if (args.method() == "sample") {
    const bool hmc = args.has("method.sample.algorithm.hmc");
    if (hmc && args.has("method.sample.algorithm.hmc.engine.static")
        && args.get_int("method.sample.num_chains") > 1)
      throw std::invalid_argument(
          "The static HMC engine runs one chain only (num_chains must be 1)");
    if (hmc && args.get_bool("method.sample.adapt.engaged")
        && args.get_int("method.sample.num_warmup") == 0)
      throw std::invalid_argument(
          "Adaptation needs warm-up iterations: set num_warmup > 0 or "
          "adapt engaged=false");
  }
  check_open_file_limit(args);
}

// The configuration file, when save_cmdstan_config is set, is one of the
// run's outputs: written now, created with the others.
void save_config_json(RunContext& ctx) {
  if (!ctx.args.get_bool("output.save_cmdstan_config"))
    return;
  OutputFile& file = ctx.outputs.add(config_json_name(ctx.args),
                                     "configuration", Partial::remove);
  write_config_json(file.stream(), ctx.args, ctx.model.model_name(),
                    ctx.model.model_compile_info(), ctx.start_datetime);
}

// Only a model with profiled sections has a profile to write, which is
// known once the method has run; the file is checked against the inputs
// and the other outputs as they were.
void write_profile(RunContext& ctx) {
  const stan::math::profile_map& profiles = get_stan_profile_data();
  if (profiles.empty())
    return;
  OutputFile& file
      = ctx.outputs.add(ctx.args.get_string("output.profile_file"), "profile");
  create_outputs(ctx);
  std::ostream& out = file.stream();
  out.precision(ctx.args.precision());
  out << "name,thread_id,total_time,forward_time,reverse_time,chain_stack,"
         "no_chain_stack,autodiff_calls,no_autodiff_calls\n";
  for (const auto& [key, info] : profiles) {
    std::ostringstream thread;
    thread << key.second;
    out << key.first << "," << thread.str() << ","
        << info.get_fwd_time() + info.get_rev_time() << ","
        << info.get_fwd_time() << "," << info.get_rev_time() << ","
        << info.get_chain_stack_used() << ","
        << info.get_nochain_stack_used() << ","
        << info.get_num_AD_fwd_passes() << ","
        << info.get_num_no_AD_fwd_passes() << "\n";
  }
}

// The text of help, help-all and info is the run's product: a write that
// failed (a full disk, a closed pipe) is a failure.
// errno is cleared before the text is written: a write that fails
// part-way sets it, and the stream writes nothing more.
int flush_answer() {
  if (std::cout.flush())
    return 0;
  std::cerr << "Cannot write to standard output: "
            << (errno != 0 ? std::strerror(errno) : "write failed")
            << std::endl;
  return 1;
}

}  // namespace

int command(int argc, const char* argv[]) {
  // The seed's clock value is taken when the arguments are set up.
  Arguments args(clock_seed());
  std::vector<std::string> tokens(argv + 1, argv + argc);
  errno = 0;
  switch (parse_arguments(tokens, argv[0], args, std::cout, std::cerr)) {
    case ParseStatus::done:
      return flush_answer();
    case ParseStatus::failed:
      return 1;
    case ParseStatus::run:
      break;
  }
  // One thread for TBB: chains run one after another on the main thread and
  // share one autodiff stack, which concurrent chains would corrupt.
  stan::math::init_threadpool_tbb(args.get_int("num_threads"));

  check_configuration(args);

  for (const auto& line : args.echo_lines())
    std::cout << line << "\n";
  std::cout << std::endl;

  const std::string& data_file = args.get_string("data.file");
  std::unique_ptr<stan::io::var_context> data
      = read_var_context(data_file, "data", std::cerr);
  stan::model::model_base& model = new_model(*data, args.seed(), &std::cout);

  ConsoleLogger logger;
  stan::callbacks::interrupt interrupt;
  RunContext ctx{args, model, logger, interrupt, utc_datetime(), {}, {}};
  ctx.inputs.add(data_file, "data");
  save_config_json(ctx);
  // Each method reads its inputs, then creates every output at once. A
  // method that fails has said why, or its exception says it here; the
  // files close as they are, or are abandoned if it failed before writing
  // anything, and the failed writes its writers never heard of (those of
  // the JSON side files) are named after. A failed search for initial
  // values gets its reason last, on a line of its own.
  int code = 1;
  try {
    code = runners().at(args.method())(ctx);
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
  }
  if (code != 0) {
    for (const auto& message : ctx.outputs.stop())
      std::cerr << message << std::endl;
    const std::string reason = logger.initialization_failure();
    if (!reason.empty())
      std::cerr << reason << std::endl;
    return code;
  }
  write_profile(ctx);
  ctx.outputs.close();
  return 0;
}

}  // namespace cmdstan
