#ifndef TRELVANE_DRIVER_CONFIG_JSON_HPP
#define TRELVANE_DRIVER_CONFIG_JSON_HPP

// The run's configuration as a JSON side file (output save_cmdstan_config):
// the same facts as the CSV comment header, typed, so that tools can read
// them without parsing comments.

#include "driver/arguments.hpp"

#include <iosfwd>
#include <string>
#include <vector>

namespace cmdstan {

// Writes the configuration object to `out`: the Stan version (as strings),
// the model name, the start time, the argument tree, mpi_enabled and the
// model's compile information (each "key = value" line as a string member).
// Reals are written at the precision of the output values.
void write_config_json(std::ostream& out, const Arguments& args,
                       const std::string& model_name,
                       const std::vector<std::string>& compile_info,
                       const std::string& start_datetime);

// "<output base>_config.json".
std::string config_json_name(const Arguments& args);

}  // namespace cmdstan

#endif
