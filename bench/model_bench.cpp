// Cost of the two model operations every sampler iteration pays: the
// gradient of the log density (constants dropped, Jacobian kept, on autodiff
// values, as NUTS asks for it) and the output row. Each case also reports
// how much the resident set and the autodiff arena grew over its repeated
// calls, which should be nothing once the first call has sized them.
#include <base_model/trelvane_model.hpp>
#include <star_model/trelvane_star_model.hpp>
#include <benchmark/benchmark.h>
#include <stan/io/json/json_data.hpp>
#include <stan/model/log_prob_grad.hpp>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>

namespace {

long resident_kib() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * 4;
}

// A simulated assay of n responses; with n_star > 0 a star sample as well.
std::string simulated_data(int n, int n_star) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> level(0.1, 50.0);
  std::normal_distribution<double> noise(0.0, 0.05);
  const auto curve = [](double x) { return 1 + 10 / (1 + std::pow(x / 5, -1.5)); };
  std::ostringstream json;
  json.precision(17);
  const auto sample = [&](const char* suffix, int size, bool known_sd) {
    std::ostringstream xs, ys, sds;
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

template <typename Model>
std::unique_ptr<stan::model::model_base> make_model(int n, int n_star) {
  std::istringstream in(simulated_data(n, n_star));
  stan::json::json_data context(in);
  return std::make_unique<Model>(context, 0, nullptr);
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

template <typename Model>
void gradient(benchmark::State& state, int n, int n_star) {
  const auto model = make_model<Model>(n, n_star);
  Eigen::VectorXd u = start_point();
  Eigen::VectorXd grad;
  // One call first, so that the arena and the heap reach their working size.
  stan::model::log_prob_grad<true, true>(*model, u, grad);
  const long rss_before = resident_kib();
  const size_t arena_before
      = stan::math::ChainableStack::instance_->memalloc_.bytes_allocated();
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        stan::model::log_prob_grad<true, true>(*model, u, grad));
  }
  report_growth(state, rss_before, arena_before);
}

template <typename Model>
void write_array(benchmark::State& state, int n) {
  const auto model = make_model<Model>(n, -1);
  std::vector<double> u(6), row;
  Eigen::VectorXd::Map(u.data(), 6) = start_point();
  std::vector<int> ints;
  stan::rng_t rng(0);
  model->write_array(rng, u, ints, row, true, true, nullptr);
  const long rss_before = resident_kib();
  const size_t arena_before
      = stan::math::ChainableStack::instance_->memalloc_.bytes_allocated();
  for (auto _ : state) {
    model->write_array(rng, u, ints, row, true, true, nullptr);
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
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(base_write_array)->Arg(10)->Arg(1000)->Arg(100000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(star_gradient)->Arg(1000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
