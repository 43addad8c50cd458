#ifndef TRELVANE_DRIVER_STANDARD_STREAMS_HPP
#define TRELVANE_DRIVER_STANDARD_STREAMS_HPP

// The first thing every program of the project does, before it opens a
// file or writes a line. Header-only, so that the companion programs share
// it without linking the driver.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace cmdstan {

// A descriptor among 0, 1 and 2 that the caller left closed would go to
// the first file opened, and messages would land among its rows: each is
// opened on /dev/null instead. Past a file-size limit (ulimit -f) a write
// then fails with EFBIG, which the program reports, instead of the SIGXFSZ
// signal ending the run without a word.
inline void prepare_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd)
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF)
      ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);  // takes `fd`
  std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace cmdstan

#endif
