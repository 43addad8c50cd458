/*
 * Prepares the standard streams, runs the command and maps its result, or any escaping exception
 * (printed to standard error), to exit status 0 or 1.
 */
#include "driver/command.hpp"
#include "driver/standard_streams.hpp"

#include <exception>
#include <iostream>

int main(int argc, const char* argv[]) {
  cmdstan::prepare_standard_streams();
  try {
    return cmdstan::command(argc, argv) == 0 ? 0 : 1;
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
  } catch (...) {
    std::cerr << "Unexpected error of unknown type" << std::endl;
  }
  return 1;
}
