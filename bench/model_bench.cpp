// Cost of the two model operations every sampler iteration pays: the
// gradient of the log density (constants dropped, Jacobian kept, on autodiff
// values, as NUTS asks for it) and the output row. The gradient is timed in
// pairs against a hand-derived analytic value and gradient of the same
// density in plain C++ (no autodiff), so each case prints the median of the
// paired ratios model / analytic, which is what autodiff costs on top of the
// arithmetic. Each case also reports how much the resident set and the
// autodiff arena grew over its repeated calls, which should be nothing once
// the first call has sized them.
#include <base_model/trelvane_model.hpp>
#include <star_model/trelvane_star_model.hpp>
#include <benchmark/benchmark.h>
#include <stan/io/json/json_data.hpp>
#include <stan/model/log_prob_grad.hpp>
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

long resident_kib() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * 4;
}

// A simulated assay of n responses; with n_star >= 0 a star sample as well.
std::string simulated_data(int n, int n_star) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> level(0.1, 50.0);
  std::normal_distribution<double> noise(0.0, 0.05);
  const auto curve = [](double x) { return 1 + 10 / (1 + std::pow(x / 5, -1.5)); };
  std::ostringstream json;
  json.precision(17);
  const auto sample = [&](const char* suffix, int size, bool known_sd) {
    std::ostringstream xs, ys, sds;
    xs.precision(17);
    ys.precision(17);
    sds.precision(17);
    for (int i = 0; i < size; ++i) {
      const double x = level(rng);
      const char* sep = i ? "," : "";
      xs << sep << x;
      ys << sep << curve(x) * (1 + noise(rng));
      sds << sep << 0.05 * curve(x);
    }
    json << "\"N" << suffix << "\":" << size << ",\"x" << suffix << "\":["
         << xs.str() << "],\"y" << suffix << "\":[" << ys.str() << "]";
    if (known_sd)
      json << ",\"sigma_star\":[" << sds.str() << "]";
  };
  json << "{";
  sample("", n, false);
  if (n_star >= 0) {
    json << ",";
    sample("_star", n_star, true);
  }
  json << "}";
  return json.str();
}

// The same density written out by hand on plain doubles: the log density with
// constants dropped and the log-Jacobian kept, and its gradient with respect
// to the six unconstrained values u. With
//   b = exp(u1..u4), alpha = 2 logistic(u5), sigma = exp(u6),
//   f_i = logistic(b4 (log x_i - u3)), g_i = b1 + b2 f_i, A = b1 + b2 / 2,
//   log sd_i = u6 + alpha (log g_i - log A),
// each response adds -z_i^2 / 2 - log sd_i with z_i = (y_i - g_i) / sd_i,
// each star response -z_i^2 / 2 with z_i = (y*_i - g(x*_i)) / s*_i, the
// prior -theta_k^2 / 2e6, the Jacobian u1 + ... + u4 + log(2 l (1 - l)) + u6
// with l = logistic(u5).
struct analytic_density {
  std::vector<double> log_x, y, log_x_star, y_star, inv_sigma_star;

  explicit analytic_density(const stan::io::var_context& data) {
    const auto logs = [](std::vector<double> v) {
      for (double& e : v)
        e = std::log(e);
      return v;
    };
    log_x = logs(data.vals_r("x"));
    y = data.vals_r("y");
    if (data.contains_r("x_star")) {
      log_x_star = logs(data.vals_r("x_star"));
      y_star = data.vals_r("y_star");
      for (double s : data.vals_r("sigma_star"))
        inv_sigma_star.push_back(1 / s);
    }
  }

  double operator()(const double* u, double* grad) const {
    const double b1 = std::exp(u[0]), b2 = std::exp(u[1]),
                 b3 = std::exp(u[2]), b4 = std::exp(u[3]);
    const double l = 1 / (1 + std::exp(-u[4]));
    const double alpha = 2 * l, sigma = std::exp(u[5]);
    const double A = b1 + 0.5 * b2, log_A = std::log(A);
    // Sums over the responses of dlp/dg, dlp/dg * df/d(b2 f) terms, and of
    // h = z^2 - 1, which carries the derivative through the noise scale.
    double lp = 0, d_g = 0, d_g_f = 0, d_g_s = 0, d_g_s_t = 0, h_sum = 0,
           h_log_q = 0;
    const auto curve_at = [&](double log_x, double& f, double& s, double& t) {
      t = log_x - u[2];
      const double w = b4 * t;
      const double e = std::exp(-std::fabs(w));
      const double inv = 1 / (1 + e);
      f = w >= 0 ? inv : e * inv;
      s = e * inv * inv;  // f (1 - f)
      return b1 + b2 * f;
    };
    const auto add_curve_terms = [&](double dg, double f, double s, double t) {
      d_g += dg;
      d_g_f += dg * f;
      d_g_s += dg * s;
      if (s > 0)
        d_g_s_t += dg * s * t;
    };
    for (size_t i = 0; i < y.size(); ++i) {
      double f, s, t;
      const double g = curve_at(log_x[i], f, s, t);
      const double log_q = std::log(g) - log_A;
      const double log_sd = u[5] + alpha * log_q;
      const double inv_sd = 1 / std::exp(log_sd);
      const double z = (y[i] - g) * inv_sd;
      const double h = z * z - 1;
      lp -= 0.5 * z * z + log_sd;
      h_sum += h;
      h_log_q += h * log_q;
      add_curve_terms(z * inv_sd + h * alpha / g, f, s, t);
    }
    for (size_t i = 0; i < y_star.size(); ++i) {
      double f, s, t;
      const double g = curve_at(log_x_star[i], f, s, t);
      const double z = (y_star[i] - g) * inv_sigma_star[i];
      lp -= 0.5 * z * z;
      add_curve_terms(z * inv_sigma_star[i], f, s, t);
    }
    const std::array<double, 6> theta{b1, b2, b3, b4, alpha, sigma};
    for (double th : theta)
      lp -= 0.5e-6 * th * th;
    const double log_jacobian
        = u[0] + u[1] + u[2] + u[3] + std::log(2 * l * (1 - l)) + u[5];
    // d/du = d/dtheta * dtheta/du + d(log-Jacobian)/du.
    const double alpha_over_A = alpha / A;
    grad[0] = (d_g - alpha_over_A * h_sum - 1e-6 * b1) * b1 + 1;
    grad[1] = (d_g_f - 0.5 * alpha_over_A * h_sum - 1e-6 * b2) * b2 + 1;
    grad[2] = -b2 * b4 * d_g_s - 1e-6 * b3 * b3 + 1;
    grad[3] = (b2 * d_g_s_t - 1e-6 * b4) * b4 + 1;
    grad[4] = (h_log_q - 1e-6 * alpha) * alpha * (1 - l) + (1 - 2 * l);
    grad[5] = h_sum - 1e-6 * sigma * sigma + 1;
    return lp + log_jacobian;
  }
};

struct bench_case {
  std::unique_ptr<stan::model::model_base> model;
  analytic_density analytic;
};

template <typename Model>
bench_case make_case(int n, int n_star) {
  std::istringstream in(simulated_data(n, n_star));
  stan::json::json_data context(in);
  return {std::make_unique<Model>(context, 0, nullptr),
          analytic_density(context)};
}

// A point near the simulated truth, on the unconstrained scale.
Eigen::VectorXd start_point() {
  Eigen::VectorXd u(6);
  u << std::log(1.0), std::log(10.0), std::log(5.0), std::log(1.5), 0.0,
      std::log(0.05);
  return u;
}

void report_growth(benchmark::State& state, long rss_before,
                   size_t arena_before) {
  state.counters["rss_growth_KiB"]
      = static_cast<double>(resident_kib() - rss_before);
  state.counters["arena_growth_B"] = static_cast<double>(
      stan::math::ChainableStack::instance_->memalloc_.bytes_allocated()
      - arena_before);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now()
                                       - start)
      .count();
}

// Each iteration times one model gradient and then one analytic one on the
// same point; the reported time is the model's, the counter
// ratio_to_analytic the median of the per-iteration ratios, so that a noisy
// neighbour on the machine slows both sides of a pair alike.
template <typename Model>
void gradient(benchmark::State& state, int n, int n_star) {
  const bench_case c = make_case<Model>(n, n_star);
  Eigen::VectorXd u = start_point();
  Eigen::VectorXd grad;
  std::array<double, 6> analytic_grad;
  // One call first, so that the arena and the heap reach their working size;
  // it also shows that the baseline computes the same thing.
  const double lp = stan::model::log_prob_grad<true, true>(*c.model, u, grad);
  const double analytic_lp = c.analytic(u.data(), analytic_grad.data());
  for (int k = 0; k < 6; ++k) {
    if (!(std::fabs(grad[k] - analytic_grad[k])
          <= 1e-8 * std::max(1.0, std::fabs(grad[k])))) {
      state.SkipWithError("the analytic gradient differs from the model's");
      return;
    }
  }
  if (!(std::fabs(lp - analytic_lp) <= 1e-9 * std::max(1.0, std::fabs(lp)))) {
    state.SkipWithError("the analytic density differs from the model's");
    return;
  }
  // The ratios go round a buffer filled before the resident set is read, so
  // that keeping them does not count as growth.
  std::vector<double> ratios(1 << 16, 0.0);
  size_t pairs = 0;
  double analytic_seconds = 0;
  const long rss_before = resident_kib();
  const size_t arena_before
      = stan::math::ChainableStack::instance_->memalloc_.bytes_allocated();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(
        stan::model::log_prob_grad<true, true>(*c.model, u, grad));
    const double model_seconds = seconds_since(start);
    const auto analytic_start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(c.analytic(u.data(), analytic_grad.data()));
    benchmark::ClobberMemory();
    const double analytic_call = seconds_since(analytic_start);
    analytic_seconds += analytic_call;
    ratios[pairs++ % ratios.size()] = model_seconds / analytic_call;
    state.SetIterationTime(model_seconds);
  }
  report_growth(state, rss_before, arena_before);
  ratios.resize(std::min(pairs, ratios.size()));
  std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2,
                   ratios.end());
  state.counters["ratio_to_analytic"] = ratios[ratios.size() / 2];
  state.counters["analytic_us"]
      = 1e6 * analytic_seconds / static_cast<double>(state.iterations());
}

template <typename Model>
void write_array(benchmark::State& state, int n) {
  const bench_case c = make_case<Model>(n, -1);
  std::vector<double> u(6), row;
  Eigen::VectorXd::Map(u.data(), 6) = start_point();
  std::vector<int> ints;
  stan::rng_t rng(0);
  c.model->write_array(rng, u, ints, row, true, true, nullptr);
  const long rss_before = resident_kib();
  const size_t arena_before
      = stan::math::ChainableStack::instance_->memalloc_.bytes_allocated();
  for (auto _ : state) {
    c.model->write_array(rng, u, ints, row, true, true, nullptr);
    benchmark::DoNotOptimize(row.data());
  }
  report_growth(state, rss_before, arena_before);
}

void base_gradient(benchmark::State& state) {
  gradient<trelvane_model_namespace::trelvane_model>(
      state, static_cast<int>(state.range(0)), -1);
}
void base_write_array(benchmark::State& state) {
  write_array<trelvane_model_namespace::trelvane_model>(
      state, static_cast<int>(state.range(0)));
}
void star_gradient(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  gradient<trelvane_star_model_namespace::trelvane_star_model>(state, n, n);
}

}  // namespace

BENCHMARK(base_gradient)->Arg(10)->Arg(1000)->Arg(100000)
    ->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(star_gradient)->Arg(10)->Arg(1000)->Arg(100000)
    ->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(base_write_array)->Arg(10)->Arg(1000)->Arg(100000)
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
