#include "driver/command.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <exception>
#include <iostream>

namespace {

// A descriptor among 0, 1 and 2 that the caller left closed would go to
// the first output file opened, and messages would land among its rows.
void open_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd)
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF)
      ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);  // takes `fd`
}

}  // namespace

int main(int argc, const char* argv[]) {
  open_standard_descriptors();
  // Past a file-size limit a write then fails with a message instead of
  // the signal ending the run.
  std::signal(SIGXFSZ, SIG_IGN);
  try {
    return cmdstan::command(argc, argv) == 0 ? 0 : 1;
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
  } catch (...) {
    std::cerr << "Unexpected error of unknown type" << std::endl;
  }
  return 1;
}
