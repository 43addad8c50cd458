#include "driver/command.hpp"

#include "driver/arguments.hpp"
#include "driver/config_json.hpp"
#include "driver/console_logger.hpp"
#include "driver/data_input.hpp"
#include "driver/file_names.hpp"
#include "driver/model_factory.hpp"
#include "driver/run_context.hpp"

#include <stan/math/prim/core/init_threadpool_tbb.hpp>

#include <fstream>
#include <iostream>
#include <map>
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

// An input file named again as an output file would be overwritten.
void check_input_is_not_output(const Arguments& args) {
  static const std::map<std::string, std::string> inputs{
      {"laplace", "mode"},
      {"log_prob", "constrained_params"},
      {"generate_quantities", "fitted_params"}};
  const auto input = inputs.find(args.method());
  if (input == inputs.end())
    return;
  const std::string m = "method." + args.method() + ".";
  const std::string& name = args.get_string(m + input->second);
  if (name.empty())
    return;
  const int n = input->first == "generate_quantities"
                    ? args.get_int(m + "num_chains")
                    : 1;
  const int id = args.get_int("id");
  const std::string& output = args.get_string("output.file");
  for (int k = 0; k < n; ++k) {
    const std::string in = n == 1 ? name : chain_csv_name(name, id, k, n);
    for (int j = 0; j < n; ++j)
      if (same_file(in, chain_csv_name(output, id, j, n)))
        throw std::invalid_argument("The " + input->second + " file '" + in
                                    + "' cannot also be the output file");
  }
}

// Settings that are valid one by one but not together; checked before any
// file is created.
void check_configuration(const Arguments& args) {
  check_output_name(args.get_string("output.file"), "output");
  check_input_is_not_output(args);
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
}

void write_profile(const Arguments& args) {
  const stan::math::profile_map& profiles = get_stan_profile_data();
  if (profiles.empty())
    return;
  const std::string& name = args.get_string("output.profile_file");
  std::ofstream out(name);
  if (!out)
    throw std::invalid_argument("Cannot open profile file '" + name + "'");
  out.precision(args.precision());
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

}  // namespace

int command(int argc, const char* argv[]) {
  // The seed's clock value is taken when the arguments are set up.
  Arguments args(clock_seed());
  std::vector<std::string> tokens(argv + 1, argv + argc);
  switch (parse_arguments(tokens, argv[0], args, std::cout, std::cerr)) {
    case ParseStatus::done:
      return 0;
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

  std::unique_ptr<stan::io::var_context> data
      = read_var_context(args.get_string("data.file"), "data", std::cerr);
  stan::model::model_base& model = new_model(*data, args.seed(), &std::cout);

  ConsoleLogger logger;
  stan::callbacks::interrupt interrupt;
  RunContext ctx{args, model, logger, interrupt, utc_datetime()};
  save_config_json(ctx);
  const int code = runners().at(args.method())(ctx);
  write_profile(args);
  return code;
}

}  // namespace cmdstan
