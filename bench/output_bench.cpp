// Cost of writing draws: one output row of the assay model with N responses
// (N + 23 values at N = 10,000: the sampler columns, the parameters, the
// per-response fitted curve and the generated quantities), formatted at the
// default precision of 8 significant digits. CsvWriter is the writer every
// method's services get; the baseline is the Stan library's stream writer,
// which formats with std::ostream <<, on the same kind of file. Both flush
// each row, as the services need for partial output to survive a failure.
#include "driver/csv_writer.hpp"

#include <base_model/trelvane_model.hpp>
#include <benchmark/benchmark.h>
#include <stan/callbacks/stream_writer.hpp>
#include <stan/io/json/json_data.hpp>

#include <cmath>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int precision = 8;

// A simulated assay of n standards, as JSON data.
std::string assay_data(int n) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> level(0.1, 50.0);
  std::normal_distribution<double> noise(0.0, 0.05);
  std::ostringstream xs, ys;
  xs.precision(17);
  ys.precision(17);
  for (int i = 0; i < n; ++i) {
    const double x = level(rng);
    const double y = 1 + 10 / (1 + std::pow(x / 5, -1.5));
    xs << (i ? "," : "") << x;
    ys << (i ? "," : "") << y * (1 + noise(rng));
  }
  return "{\"N\":" + std::to_string(n) + ",\"x\":[" + xs.str() + "],\"y\":["
         + ys.str() + "]}";
}

// One row as the sampler writes it: its seven columns, then the model's
// constrained values, transformed parameters and generated quantities.
std::vector<double> draw_row(int n) {
  std::istringstream in(assay_data(n));
  stan::json::json_data data(in);
  trelvane_model_namespace::trelvane_model model(data, 0, nullptr);
  std::vector<double> u{0.0, std::log(10.0), std::log(5.0), std::log(1.5),
                        0.1, std::log(0.05)};
  std::vector<int> ints;
  std::vector<double> values;
  stan::rng_t rng(3);
  model.write_array(rng, u, ints, values, true, true, nullptr);
  std::vector<double> row{-12.3456789012, 0.912345678, 0.43219876, 3, 7, 0,
                          15.87654321};
  row.insert(row.end(), values.begin(), values.end());
  return row;
}

// Where rows go: /dev/null measures formatting and the write calls; a file
// in /tmp adds the file system. The file is recreated now and then, outside
// the timing, so that a long run does not fill the disk.
const char* target(int which) {
  return which == 0 ? "/dev/null" : "/tmp/trelvane_output_bench.csv";
}
constexpr int rows_per_file = 200;

void finish(benchmark::State& state, const std::vector<double>& row) {
  std::ostringstream text;
  text.precision(precision);
  stan::callbacks::stream_writer writer(text);
  writer(row);
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * text.str().size());
  state.counters["columns"] = static_cast<double>(state.range(0) + 23);
}

void csv_writer_rows(benchmark::State& state) {
  const std::vector<double> row = draw_row(static_cast<int>(state.range(0)));
  const char* path = target(static_cast<int>(state.range(1)));
  auto writer = std::make_unique<cmdstan::CsvWriter>(path, precision);
  int written = 0;
  for (auto _ : state) {
    (*writer)(row);
    if (++written % rows_per_file == 0 && state.range(1) != 0) {
      state.PauseTiming();
      writer.reset();  // a file is locked while a writer holds it
      writer = std::make_unique<cmdstan::CsvWriter>(path, precision);
      state.ResumeTiming();
    }
  }
  finish(state, row);
}

void stream_rows(benchmark::State& state) {
  const std::vector<double> row = draw_row(static_cast<int>(state.range(0)));
  const char* path = target(static_cast<int>(state.range(1)));
  auto file = std::make_unique<std::ofstream>(path);
  file->precision(precision);
  auto writer = std::make_unique<stan::callbacks::stream_writer>(*file);
  int written = 0;
  for (auto _ : state) {
    (*writer)(row);
    if (++written % rows_per_file == 0 && state.range(1) != 0) {
      state.PauseTiming();
      writer.reset();
      file = std::make_unique<std::ofstream>(path);
      file->precision(precision);
      writer = std::make_unique<stan::callbacks::stream_writer>(*file);
      state.ResumeTiming();
    }
  }
  finish(state, row);
}

}  // namespace

// Arguments: N, then the target (0 = /dev/null, 1 = a file in /tmp).
BENCHMARK(csv_writer_rows)
    ->ArgsProduct({{100, 10000}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(stream_rows)
    ->ArgsProduct({{100, 10000}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
