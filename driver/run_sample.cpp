// Sets up a sampling run: reads the settings, initial values and metrics,
// creates the output files with their headers, then calls the sampler.

#include "driver/data_input.hpp"
#include "driver/file_names.hpp"
#include "driver/input_limits.hpp"
#include "driver/sample_job.hpp"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <stan/io/empty_var_context.hpp>
#include <stan/io/json/json_data.hpp>

#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace cmdstan {

namespace {

// A metric file is read for its inv_metric alone. A metric saved by an
// earlier run also holds metric_type, a string, which the data reader would
// reject; so a JSON file is parsed here first and everything but inv_metric
// dropped. Text that does not parse goes to the data reader unchanged, for
// its own message.
ContextPtr read_metric(const std::string& name) {
  if (!is_json_file(name))
    return read_var_context(name, "metric", std::cerr);
  std::ifstream in(name);
  if (!in)
    throw std::invalid_argument("Cannot open metric file '" + name + "'");
  std::string text{std::istreambuf_iterator<char>(in),
                   std::istreambuf_iterator<char>()};
  try {
    check_json_nesting(text);
  } catch (const std::exception& e) {
    throw std::invalid_argument("Error reading metric file '" + name
                                + "': " + e.what());
  }
  plain_json_zeros(text);
  constexpr unsigned parse_flags
      = rapidjson::kParseNanAndInfFlag | rapidjson::kParseFullPrecisionFlag;
  rapidjson::Document doc;
  doc.Parse<parse_flags>(text.c_str(), text.size());
  if (!doc.HasParseError() && doc.IsObject()) {
    for (auto m = doc.MemberBegin(); m != doc.MemberEnd();) {
      if (std::string(m->name.GetString(), m->name.GetStringLength())
          == "inv_metric")
        ++m;
      else
        m = doc.EraseMember(m);
    }
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<>,
                      rapidjson::UTF8<>, rapidjson::CrtAllocator,
                      rapidjson::kWriteNanAndInfFlag>
        writer(buffer);
    doc.Accept(writer);
    text.assign(buffer.GetString(), buffer.GetSize());
  }
  std::istringstream filtered(text);
  try {
    return std::make_shared<stan::json::json_data>(filtered);
  } catch (const std::exception& e) {
    // The reader's message spans lines; the report is one.
    std::string message;
    std::istringstream words(e.what());
    for (std::string word; words >> word;)
      message += (message.empty() ? "" : " ") + word;
    throw std::invalid_argument("Error reading metric file '" + name
                                + "': " + message);
  }
}

std::vector<ContextPtr> read_per_chain(const std::string& file, int id,
                                       std::size_t n, const std::string& what,
                                       bool empty_is_null) {
  std::vector<ContextPtr> contexts;
  if (file.empty()) {
    for (std::size_t k = 0; k < n; ++k)
      contexts.push_back(empty_is_null
                             ? nullptr
                             : std::make_shared<stan::io::empty_var_context>());
    return contexts;
  }
  for (const auto& name : chain_input_names(file, id, static_cast<int>(n), what))
    contexts.push_back(what == "metric"
                           ? read_metric(name)
                           : ContextPtr(read_var_context(name, what, std::cerr)));
  return contexts;
}

}  // namespace

int run_sample(RunContext& ctx) {
  const Arguments& a = ctx.args;
  SampleJob job(ctx);
  const std::string s = "method.sample.";
  job.num_chains = a.get_int(s + "num_chains");
  job.seed = a.seed();
  job.id = a.get_int("id");
  job.num_warmup = a.get_int(s + "num_warmup");
  job.num_samples = a.get_int(s + "num_samples");
  job.thin = a.get_int(s + "thin");
  job.save_warmup = a.get_bool(s + "save_warmup");
  job.refresh = a.get_int("output.refresh");
  job.adapt = a.get_bool(s + "adapt.engaged");
  job.delta = a.get_real(s + "adapt.delta");
  job.gamma = a.get_real(s + "adapt.gamma");
  job.kappa = a.get_real(s + "adapt.kappa");
  job.t0 = a.get_real(s + "adapt.t0");
  job.init_buffer = a.get_uint(s + "adapt.init_buffer");
  job.term_buffer = a.get_uint(s + "adapt.term_buffer");
  job.window = a.get_uint(s + "adapt.window");
  const bool hmc = a.has(s + "algorithm.hmc");
  const bool nuts = hmc && a.has(s + "algorithm.hmc.engine.nuts");
  if (hmc) {
    const std::string h = s + "algorithm.hmc.";
    job.metric = a.get_string(h + "metric");
    job.stepsize = a.get_real(h + "stepsize");
    job.stepsize_jitter = a.get_real(h + "stepsize_jitter");
    if (nuts)
      job.max_depth = a.get_int(h + "engine.nuts.max_depth");
    else
      job.int_time = a.get_real(h + "engine.static.int_time");
    // Parsed even for unit_e, which then ignores it.
    job.metrics = read_per_chain(a.get_string(h + "metric_file"), job.id,
                                 job.num_chains, "metric", true);
  }
  InitSetting init = init_setting(a);
  job.init_radius = init.radius;
  job.inits = read_per_chain(init.file, job.id, job.num_chains, "init", false);

  const std::string& output = a.get_string("output.file");
  const std::string& diagnostic = a.get_string("output.diagnostic_file");
  const int n = static_cast<int>(job.num_chains);
  const int precision = a.precision();
  const bool save_metric = hmc && a.get_bool(s + "adapt.save_metric");
  for (int k = 0; k < n; ++k) {
    job.init_writers.emplace_back();
    job.sample_writers.emplace_back(
        chain_csv_name(output, job.id, k, n), precision);
    write_config_header(job.sample_writers.back(), ctx);
    if (diagnostic.empty()) {
      job.diagnostic_writers.emplace_back();
    } else {
      job.diagnostic_writers.emplace_back(
          chain_csv_name(diagnostic, job.id, k, n), precision);
      write_config_header(job.diagnostic_writers.back(), ctx, false);
    }
    if (save_metric) {
      const std::string name = chain_json_name(output, "_metric", job.id, k, n);
      auto stream = std::make_unique<std::ofstream>(name);
      if (!*stream)
        throw std::invalid_argument("Cannot open metric file '" + name + "'");
      if (a.get_int("output.sig_figs") >= 0)
        stream->precision(precision);
      job.metric_writers.emplace_back(std::move(stream));
    } else {
      job.metric_writers.emplace_back();
    }
  }
  if (save_metric && !job.adapt)
    throw std::invalid_argument(
        "save_metric needs adaptation: set adapt engaged=true");

  if (!hmc)
    return run_fixed_param(job);
  return nuts ? run_nuts(job) : run_static_hmc(job);
}

}  // namespace cmdstan
