// libFuzzer target: the command-line parser and what is derived from a
// parsed command line (the echo, the configuration JSON, output names).
// The input is split into tokens at NUL bytes and whitespace. Any outcome
// is fine except a crash or a sanitizer report.
#include "driver/arguments.hpp"
#include "driver/config_json.hpp"
#include "driver/file_names.hpp"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> tokens_of(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> tokens;
  std::string token;
  for (std::size_t i = 0; i < size; ++i) {
    const char c = static_cast<char>(data[i]);
    if (c == '\0' || c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      if (!token.empty())
        tokens.push_back(token);
      token.clear();
    } else {
      token += c;
    }
  }
  if (!token.empty())
    tokens.push_back(token);
  return tokens;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  cmdstan::Arguments args(12345);
  std::ostringstream out, err;
  const cmdstan::ParseStatus status
      = cmdstan::parse_arguments(tokens_of(data, size), "prog", args, out, err);
  if (status != cmdstan::ParseStatus::run)
    return 0;
  std::size_t lines = args.echo_lines().size();
  lines += static_cast<std::size_t>(args.precision()) + args.seed();
  std::ostringstream json;
  cmdstan::write_config_json(json, args, "fuzz_model", {"a = b"},
                             "2026-01-01 00:00:00 UTC");
  const std::string& output = args.get_string("output.file");
  try {
    cmdstan::check_output_name(output, "output");
    for (int k = 0; k < 3; ++k)
      lines += cmdstan::chain_csv_name(output, args.get_int("id"), k, 3).size()
               + cmdstan::chain_json_name(output, "_metric", args.get_int("id"),
                                          k, 3)
                     .size();
  } catch (const std::invalid_argument&) {
    // An ill-formed name is a user error, reported before any file exists.
  }
  return lines == 0 ? 1 : 0;
}
