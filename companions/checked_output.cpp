#include "companions/checked_output.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace companions {

CheckedOutput::Buffer::Buffer(int fd) : fd_(fd) {
  setp(data_, data_ + sizeof data_);
}

// Writes what is buffered; after a failure it only empties the buffer, so
// a full disk is not asked again for every later line.
bool CheckedOutput::Buffer::drain() {
  const char* next = pbase();
  std::size_t left = static_cast<std::size_t>(pptr() - pbase());
  while (left > 0 && error_ == 0) {
    const ssize_t done = ::write(fd_, next, left);
    if (done > 0) {
      next += done;
      left -= static_cast<std::size_t>(done);
    } else if (done < 0 && errno != EINTR) {
      error_ = errno;
    } else if (done == 0) {
      error_ = EIO;  // no progress and no reason given
    }
  }
  setp(data_, data_ + sizeof data_);
  return error_ == 0;
}

CheckedOutput::Buffer::int_type CheckedOutput::Buffer::overflow(int_type c) {
  if (!drain())
    return traits_type::eof();  // the stream turns bad and stops writing
  if (!traits_type::eq_int_type(c, traits_type::eof()))
    return sputc(traits_type::to_char_type(c));
  return traits_type::not_eof(c);
}

int CheckedOutput::Buffer::sync() { return drain() ? 0 : -1; }

CheckedOutput::CheckedOutput(int fd, bool close, std::string what)
    : std::ostream(nullptr), buffer_(fd), close_(close),
      what_(std::move(what)) {
  rdbuf(&buffer_);
}

CheckedOutput::~CheckedOutput() {
  if (close_)
    ::close(buffer_.fd());
}

void CheckedOutput::finish() {
  buffer_.pubsync();
  int error = buffer_.error();
  if (close_) {
    close_ = false;
    // Some file systems report a failed write only when the file closes.
    if (::close(buffer_.fd()) != 0 && errno != EINTR && error == 0)
      error = errno;
  }
  if (error == 0 && bad())
    error = EIO;
  if (error != 0)
    throw std::runtime_error("cannot write " + what_ + ": "
                             + std::strerror(error));
}

}  // namespace companions
