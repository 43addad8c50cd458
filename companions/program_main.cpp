#include "companions/program_main.hpp"

#include <exception>
#include <iostream>

namespace companions {

int program_main(const char* program, int (*body)(int, const char*[]),
                 int argc, const char* argv[]) {
  try {
    return body(argc, argv);
  } catch (const std::exception& e) {
    std::cout.flush();
    std::cerr << program << ": " << e.what() << std::endl;
  } catch (...) {
    std::cerr << program << ": unexpected error of unknown type" << std::endl;
  }
  return 1;
}

}  // namespace companions
