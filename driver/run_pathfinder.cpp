// The pathfinder method: one L-BFGS path, or several paths whose draws are
// pooled and, by default, resampled by Pareto-smoothed importance weights.
// The services write every draw; the driver names and opens the files.

#include "driver/csv_writer.hpp"
#include "driver/data_input.hpp"
#include "driver/file_names.hpp"
#include "driver/run_context.hpp"

#include <stan/callbacks/json_writer.hpp>
#include <stan/io/empty_var_context.hpp>
#include <stan/services/pathfinder/multi.hpp>
#include <stan/services/pathfinder/single.hpp>

#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>

namespace cmdstan {

namespace {

using JsonWriter = stan::callbacks::json_writer<std::ofstream>;
using ContextPtr = std::shared_ptr<stan::io::var_context>;

// A null stream gives a writer that writes nothing.
std::unique_ptr<std::ofstream> open_json(const std::string& name,
                                         const Arguments& a) {
  auto stream = std::make_unique<std::ofstream>(name);
  if (!*stream)
    throw std::invalid_argument("Cannot open diagnostic file '" + name + "'");
  if (a.get_int("output.sig_figs") >= 0)
    stream->precision(a.precision());
  return stream;
}

struct Settings {
  int history_size, max_lbfgs_iters, num_elbo_draws, num_draws;
  double init_alpha, tol_obj, tol_rel_obj, tol_grad, tol_rel_grad, tol_param;
  int num_psis_draws, num_paths, refresh;
  bool save_single_paths, psis_resample, calculate_lp;
};

Settings read_settings(const Arguments& a) {
  const std::string p = "method.pathfinder.";
  Settings s;
  s.init_alpha = a.get_real(p + "init_alpha");
  s.tol_obj = a.get_real(p + "tol_obj");
  s.tol_rel_obj = a.get_real(p + "tol_rel_obj");
  s.tol_grad = a.get_real(p + "tol_grad");
  s.tol_rel_grad = a.get_real(p + "tol_rel_grad");
  s.tol_param = a.get_real(p + "tol_param");
  s.history_size = a.get_int(p + "history_size");
  s.num_psis_draws = a.get_int(p + "num_psis_draws");
  s.num_paths = a.get_int(p + "num_paths");
  s.save_single_paths = a.get_bool(p + "save_single_paths");
  s.psis_resample = a.get_bool(p + "psis_resample");
  s.calculate_lp = a.get_bool(p + "calculate_lp");
  s.max_lbfgs_iters = a.get_int(p + "max_lbfgs_iters");
  s.num_draws = a.get_int(p + "num_draws");
  s.num_elbo_draws = a.get_int(p + "num_elbo_draws");
  s.refresh = a.get_int("output.refresh");
  return s;
}

}  // namespace

int run_pathfinder(RunContext& ctx) {
  const Arguments& a = ctx.args;
  const Settings s = read_settings(a);
  if (ctx.model.num_params_r() == 0)
    throw std::invalid_argument(
        "Model has no parameters: pathfinder needs at least one");
  const unsigned int id = static_cast<unsigned int>(a.get_int("id"));
  const int n = s.num_paths;

  // Initial values per path, read before any output file is created.
  const InitSetting init = init_setting(a);
  std::vector<ContextPtr> inits;
  if (init.file.empty()) {
    inits.assign(n, std::make_shared<stan::io::empty_var_context>());
  } else {
    for (const auto& name : chain_input_names(init.file, id, n, "init"))
      inits.push_back(read_var_context(name, "init", std::cerr));
  }

  const std::string& output = a.get_string("output.file");
  const std::string& diagnostic = a.get_string("output.diagnostic_file");
  // Either request keeps each path's iterations and draws on file.
  const bool keep_paths = s.save_single_paths || !diagnostic.empty();
  const std::string& json_base = diagnostic.empty() ? output : diagnostic;
  const int precision = a.precision();
  CsvWriter out(chain_csv_name(output, id, 0, 1), precision);
  write_config_header(out, ctx);

  if (n == 1) {
    JsonWriter json(keep_paths
                        ? open_json(chain_json_name(json_base, "", id, 0, 1), a)
                        : nullptr);
    stan::callbacks::writer init_writer;
    return stan::services::pathfinder::pathfinder_lbfgs_single<false, false>(
        ctx.model, *inits[0], a.seed(), id, init.radius, s.history_size,
        s.init_alpha, s.tol_obj, s.tol_rel_obj, s.tol_grad, s.tol_rel_grad,
        s.tol_param, s.max_lbfgs_iters, s.num_elbo_draws, s.num_draws,
        keep_paths, s.refresh, ctx.interrupt, ctx.logger, init_writer, out,
        json, s.calculate_lp);
  }

  std::vector<CsvWriter> path_writers(n);
  std::vector<JsonWriter> path_json;
  path_json.reserve(n);
  auto [base, suffix] = split_suffix(output);
  const std::string path_csv
      = base + "_path" + (suffix.empty() ? ".csv" : suffix);
  for (int k = 0; k < n; ++k) {
    if (!keep_paths) {
      path_json.emplace_back(nullptr);
      continue;
    }
    path_writers[k] = CsvWriter(chain_csv_name(path_csv, id, k, n), precision);
    write_config_header(path_writers[k], ctx);
    path_json.emplace_back(
        open_json(chain_json_name(json_base, "_path", id, k, n), a));
  }
  if (s.psis_resample && s.calculate_lp
      && static_cast<long long>(s.num_psis_draws)
             > static_cast<long long>(s.num_draws) * n)
    ctx.logger.warn("num_psis_draws (" + std::to_string(s.num_psis_draws)
                    + ") is larger than num_draws * num_paths ("
                    + std::to_string(static_cast<long long>(s.num_draws) * n)
                    + "): draws will repeat");
  std::vector<stan::callbacks::writer> init_writers(n);
  stan::callbacks::writer unused_diagnostic;
  return stan::services::pathfinder::pathfinder_lbfgs_multi(
      ctx.model, inits, a.seed(), id, init.radius, s.history_size,
      s.init_alpha, s.tol_obj, s.tol_rel_obj, s.tol_grad, s.tol_rel_grad,
      s.tol_param, s.max_lbfgs_iters, s.num_elbo_draws, s.num_draws,
      s.num_psis_draws, n, keep_paths, s.refresh, ctx.interrupt, ctx.logger,
      init_writers, path_writers, path_json, out, unused_diagnostic,
      s.calculate_lp, s.psis_resample);
}

}  // namespace cmdstan
