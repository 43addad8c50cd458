#ifndef TRELVANE_DRIVER_COMMAND_HPP
#define TRELVANE_DRIVER_COMMAND_HPP

namespace cmdstan {

// Runs the command line: parses it, reads the data, builds the model and
// runs the chosen method. Returns 0 on success.
int command(int argc, const char* argv[]);

}  // namespace cmdstan

#endif
