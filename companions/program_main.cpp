/*
 * Runs a program body against checked standard output. A normal return writes out the rest through
 * finish. A std::exception first flushes what was already printed, then writes the program name
 * and the reason to standard error, and the status is 1.
 */
#include "companions/program_main.hpp"

#include "driver/standard_streams.hpp"

#include <unistd.h>

#include <exception>
#include <iostream>

namespace companions {

int program_main(const char* program, ProgramBody body, int argc,
                 const char* argv[]) {
  cmdstan::prepare_standard_streams();
  CheckedOutput out(STDOUT_FILENO, false, "to standard output");
  try {
    const int status = body(argc, argv, out);
    out.finish();
    return status;
  } catch (const std::exception& e) {
    out.flush();  // what was printed before the message
    std::cerr << program << ": " << e.what() << std::endl;
  } catch (...) {
    std::cerr << program << ": unexpected error of unknown type" << std::endl;
  }
  return 1;
}

}  // namespace companions
