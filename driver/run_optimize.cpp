// The optimize method: L-BFGS, BFGS or Newton's method through the Stan
// optimisation services, which write the optimum (or every iterate) to the
// output CSV and report progress through the logger.

#include "driver/run_context.hpp"

#include <stan/services/optimize/bfgs.hpp>
#include <stan/services/optimize/lbfgs.hpp>
#include <stan/services/optimize/newton.hpp>

namespace cmdstan {

namespace {

struct OptimizeJob {
  RunContext& ctx;
  const stan::io::var_context& init;
  CsvWriter& out;
  unsigned int seed = 0;
  unsigned int id = 1;
  double init_radius = 2;
  int iter = 2000;
  bool save_iterations = false;
  int refresh = 100;
};

template <bool Jacobian>
int optimize(OptimizeJob& j) {
  namespace opt = stan::services::optimize;
  using Model = stan::model::model_base;
  const Arguments& a = j.ctx.args;
  const std::string alg = "method.optimize.algorithm.";
  stan::callbacks::writer init_writer;  // the initial point is not saved
  if (a.has(alg + "newton"))
    return opt::newton<Model, Jacobian>(
        j.ctx.model, j.init, j.seed, j.id, j.init_radius, j.iter,
        j.save_iterations, j.ctx.interrupt, j.ctx.logger, init_writer,
        j.out);
  if (a.has(alg + "bfgs")) {
    const LineSearch s(a, alg + "bfgs.");
    return opt::bfgs<Model, Jacobian>(
        j.ctx.model, j.init, j.seed, j.id, j.init_radius, s.init_alpha,
        s.tol_obj, s.tol_rel_obj, s.tol_grad, s.tol_rel_grad, s.tol_param,
        j.iter, j.save_iterations, j.refresh, j.ctx.interrupt, j.ctx.logger,
        init_writer, j.out);
  }
  const LineSearch s(a, alg + "lbfgs.");
  return opt::lbfgs<Model, Jacobian>(
      j.ctx.model, j.init, j.seed, j.id, j.init_radius,
      a.get_int(alg + "lbfgs.history_size"), s.init_alpha, s.tol_obj,
      s.tol_rel_obj, s.tol_grad, s.tol_rel_grad, s.tol_param, j.iter,
      j.save_iterations, j.refresh, j.ctx.interrupt, j.ctx.logger,
      init_writer, j.out);
}

}  // namespace

int run_optimize(RunContext& ctx) {
  const Arguments& a = ctx.args;
  // The optimisers start from a point checked without the Jacobian.
  const Inits init = read_inits(ctx, 1, false);
  CsvWriter out = open_output_csv(ctx);
  open_diagnostic_csv(ctx);  // nothing for it beyond its header
  create_outputs(ctx);

  OptimizeJob job{ctx, *init.contexts[0], out};
  job.seed = a.seed();
  job.id = a.get_int("id");
  job.init_radius = init.radius;
  job.iter = a.get_int("method.optimize.iter");
  job.save_iterations = a.get_bool("method.optimize.save_iterations");
  job.refresh = a.get_int("output.refresh");
  return a.get_bool("method.optimize.jacobian") ? optimize<true>(job)
                                                : optimize<false>(job);
}

}  // namespace cmdstan
