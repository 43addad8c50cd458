// The pathfinder method: one L-BFGS path, or several paths whose draws are
// pooled and, by default, resampled by Pareto-smoothed importance weights.
// The services write every draw; the driver names and opens the files.

#include "driver/file_names.hpp"
#include "driver/run_context.hpp"

#include <stan/services/pathfinder/multi.hpp>
#include <stan/services/pathfinder/single.hpp>

#include <unistd.h>

#include <sstream>
#include <stdexcept>

namespace cmdstan {

namespace {

struct Settings {
  explicit Settings(const Arguments& a,
                    const std::string& p = "method.pathfinder.")
      : line(a, p),
        history_size(a.get_int(p + "history_size")),
        max_lbfgs_iters(a.get_int(p + "max_lbfgs_iters")),
        num_elbo_draws(a.get_int(p + "num_elbo_draws")),
        num_draws(a.get_int(p + "num_draws")),
        num_psis_draws(a.get_int(p + "num_psis_draws")),
        num_paths(a.get_int(p + "num_paths")),
        refresh(a.get_int("output.refresh")),
        save_single_paths(a.get_bool(p + "save_single_paths")),
        psis_resample(a.get_bool(p + "psis_resample")),
        calculate_lp(a.get_bool(p + "calculate_lp")) {}
  LineSearch line;
  int history_size, max_lbfgs_iters, num_elbo_draws, num_draws;
  int num_psis_draws, num_paths, refresh;
  bool save_single_paths, psis_resample, calculate_lp;
};

// Each path of a multi-path run has its writers and initial values from
// the start, and with importance resampling the service keeps its draws
// until every path is done: a count of paths whose share alone cannot fit
// in memory is refused before anything is allocated (saved paths are
// bounded by the open-file limit first).
void check_paths_fit_memory(const Settings& s, std::size_t num_params) {
  const double per_path
      = sizeof(CsvWriter) + sizeof(JsonWriter) + sizeof(ContextPtr)
        + sizeof(stan::callbacks::writer)
        + (s.psis_resample && s.calculate_lp
               ? static_cast<double>(s.num_draws) * (num_params + 1)
                     * sizeof(double)
               : 0.0);
  const double needed = per_path * s.num_paths;
  const double memory = static_cast<double>(::sysconf(_SC_PHYS_PAGES))
                        * static_cast<double>(::sysconf(_SC_PAGE_SIZE));
  if (s.num_paths <= 1 || memory <= 0 || needed <= memory)
    return;
  std::ostringstream message;
  message << std::fixed;
  message.precision(1);
  message << "num_paths=" << s.num_paths << " would hold at least "
          << needed / 1e9 << " GB in memory at once (each path's writers"
          << (s.psis_resample && s.calculate_lp
                  ? " and its num_draws draws, kept for the resampling"
                  : "")
          << "), more than this machine's " << memory / 1e9
          << " GB. Run fewer paths"
          << (s.psis_resample && s.calculate_lp ? " or draws" : "") << ".";
  throw std::invalid_argument(message.str());
}

}  // namespace

int run_pathfinder(RunContext& ctx) {
  const Arguments& a = ctx.args;
  const Settings s(a);
  if (ctx.model.num_params_r() == 0)
    throw std::invalid_argument(
        "Model has no parameters: pathfinder needs at least one");
  const unsigned int id = static_cast<unsigned int>(a.get_int("id"));
  const int n = s.num_paths;
  check_paths_fit_memory(s, ctx.model.num_params_r());

  // Initial values per path, read before any output file is created.
  const Inits init = read_inits(ctx, n, false);  // as the service starts

  const std::string& output = a.get_string("output.file");
  const std::string& diagnostic = a.get_string("output.diagnostic_file");
  // Either request keeps each path's iterations and draws on file.
  const bool keep_paths = s.save_single_paths || !diagnostic.empty();
  const std::string& json_base = diagnostic.empty() ? output : diagnostic;
  CsvWriter out = open_output_csv(ctx);

  if (n == 1) {
    JsonWriter json = keep_paths ? open_json(ctx,
                                             chain_json_name(json_base, "",
                                                             id, 0, 1),
                                             "single-path")
                                 : JsonWriter();
    create_outputs(ctx);
    stan::callbacks::writer init_writer;
    return stan::services::pathfinder::pathfinder_lbfgs_single<false, false>(
        ctx.model, *init.contexts[0], a.seed(), id, init.radius, s.history_size,
        s.line.init_alpha, s.line.tol_obj, s.line.tol_rel_obj,
        s.line.tol_grad, s.line.tol_rel_grad, s.line.tol_param,
        s.max_lbfgs_iters, s.num_elbo_draws, s.num_draws,
        keep_paths, s.refresh, ctx.interrupt, ctx.logger, init_writer, out,
        json, s.calculate_lp);
  }

  // The pooled draws' names come before any path has started.
  out.names_before_start();
  std::vector<CsvWriter> path_writers;
  std::vector<JsonWriter> path_json;
  path_json.reserve(n);
  const auto [base, suffix] = split_suffix(output);
  for (int k = 0; k < n; ++k) {
    path_writers.push_back(
        keep_paths ? open_csv(ctx,
                              chain_csv_name(base + "_path" + suffix, id, k, n),
                              "single-path")
                   : CsvWriter());
    path_json.push_back(
        keep_paths ? open_json(ctx,
                               chain_json_name(json_base, "_path", id, k, n),
                               "single-path")
                   : JsonWriter());
  }
  create_outputs(ctx);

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
      ctx.model, init.contexts, a.seed(), id, init.radius, s.history_size,
      s.line.init_alpha, s.line.tol_obj, s.line.tol_rel_obj, s.line.tol_grad,
      s.line.tol_rel_grad, s.line.tol_param, s.max_lbfgs_iters, s.num_elbo_draws, s.num_draws,
      s.num_psis_draws, n, keep_paths, s.refresh, ctx.interrupt, ctx.logger,
      init_writers, path_writers, path_json, out, unused_diagnostic,
      s.calculate_lp, s.psis_resample);
}

}  // namespace cmdstan
