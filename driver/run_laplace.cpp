// The laplace method: draws from the normal approximation at a given mode.
// The mode comes from an optimize output CSV or from a JSON file of
// constrained values; the Stan service computes the Hessian and the draws.

#include "driver/data_input.hpp"
#include "driver/draws_input.hpp"
#include "driver/file_names.hpp"
#include "driver/run_context.hpp"

#include <stan/services/optimize/laplace_sample.hpp>

#include <cctype>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace cmdstan {

namespace {

std::vector<std::string> split_commas(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  std::string field;
  while (std::getline(in, field, ','))
    fields.push_back(field);
  if (!line.empty() && line.back() == ',')
    fields.emplace_back();
  return fields;
}

double parse_number(const std::string& text, const std::string& file) {
  std::size_t used = 0;
  double value = 0;
  try {
    value = std::stod(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  while (used < text.size() && std::isspace(static_cast<unsigned char>(text[used])))
    ++used;
  if (text.empty() || used != text.size())
    throw std::invalid_argument("Mode file '" + file
                                + "' has a value that is not a number: '"
                                + text + "'");
  return value;
}

// The first row of an optimize CSV, its parameter columns unconstrained.
std::vector<double> read_mode_csv(const std::string& file,
                                  const stan::model::model_base& model) {
  std::ifstream in(file);
  if (!in)
    throw std::invalid_argument("Cannot open mode file '" + file + "'");
  bool from_optimize = false;
  std::vector<std::string> header;
  std::string line, row;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (!line.empty() && line[0] == '#') {
      if (line.find("method = optimize") != std::string::npos)
        from_optimize = true;
    } else if (header.empty()) {
      if (!line.empty())
        header = split_commas(line);
    } else if (!line.empty()) {
      row = line;
      break;
    }
  }
  if (!from_optimize)
    throw std::invalid_argument("Mode file '" + file
                                + "' is not the output of method optimize");
  if (header.empty() || row.empty())
    throw std::invalid_argument("Mode file '" + file + "' has no values");

  const ParameterColumns params
      = parameter_columns(header, model, "Mode file '" + file + "'");
  const std::vector<std::string> fields = split_commas(row);
  if (fields.size() != header.size())
    throw std::invalid_argument(
        "Mode file '" + file + "' has " + std::to_string(fields.size())
        + " values in its first row for " + std::to_string(header.size())
        + " columns");
  std::vector<double> constrained;
  for (std::size_t j = 0; j < params.count; ++j)
    constrained.push_back(parse_number(fields[params.first + j], file));
  std::vector<double> unconstrained;
  model.unconstrain_array(constrained, unconstrained, &std::cout);
  return unconstrained;
}

std::vector<double> read_mode(const std::string& file,
                              const stan::model::model_base& model) {
  const std::string suffix = split_suffix(file).second;
  if (suffix == ".csv")
    return read_mode_csv(file, model);
  if (suffix != ".json")
    throw std::invalid_argument("Mode file must be a CSV or JSON file: '"
                                + file + "'");
  auto context = read_var_context(file, "mode", std::cerr);
  std::vector<int> params_i;
  std::vector<double> unconstrained;
  model.transform_inits(*context, params_i, unconstrained, &std::cout);
  return unconstrained;
}

}  // namespace

int run_laplace(RunContext& ctx) {
  const Arguments& a = ctx.args;
  const std::string l = "method.laplace.";
  const std::string& mode = a.get_string(l + "mode");
  if (mode.empty())
    throw std::invalid_argument(
        "Method laplace needs the mode: mode=<optimize CSV or JSON file>");

  // The mode is read before any file is created.
  const std::vector<double> mode_r = read_mode(mode, ctx.model);
  ctx.inputs.add(mode, "mode");
  const Eigen::VectorXd theta_hat
      = Eigen::Map<const Eigen::VectorXd>(mode_r.data(), mode_r.size());

  CsvWriter out = open_output_csv(ctx);
  // Without diagnostic_file the writer has no stream and writes nothing.
  const std::string& diagnostic_file = a.get_string("output.diagnostic_file");
  JsonWriter diagnostic
      = diagnostic_file.empty()
            ? JsonWriter()
            : open_json(ctx, chain_json_name(diagnostic_file, "", 0, 0, 1),
                        "diagnostic");
  create_outputs(ctx);

  const int draws = a.get_int(l + "draws");
  const bool calculate_lp = a.get_bool(l + "calculate_lp");
  const int refresh = a.get_int("output.refresh");
  const stan::model::model_base& model = ctx.model;
  return a.get_bool(l + "jacobian")
             ? stan::services::laplace_sample<true>(
                   model, theta_hat, draws, calculate_lp, a.seed(), refresh,
                   ctx.interrupt, ctx.logger, out, diagnostic)
             : stan::services::laplace_sample<false>(
                   model, theta_hat, draws, calculate_lp, a.seed(), refresh,
                   ctx.interrupt, ctx.logger, out, diagnostic);
}

}  // namespace cmdstan
