#ifndef TRELVANE_COMPANIONS_CHECKED_OUTPUT_HPP
#define TRELVANE_COMPANIONS_CHECKED_OUTPUT_HPP

// What the programs write is their product: a table cut short by a full
// disk or a file-size limit must end the run with a message and exit
// status 1, not pass for a whole one. So every write to standard output
// and to the --csv_filename file goes through this stream, which keeps the
// system's reason for the first write that failed and drops what follows.

#include <ostream>
#include <streambuf>
#include <string>

namespace companions {

class CheckedOutput : public std::ostream {
 public:
  // Writes to the open descriptor `fd`; with `close`, finish() (or else
  // the destructor) closes it. `what` completes the failure message
  // "cannot write <what>: <reason>".
  CheckedOutput(int fd, bool close, std::string what);
  ~CheckedOutput() override;
  CheckedOutput(const CheckedOutput&) = delete;
  CheckedOutput& operator=(const CheckedOutput&) = delete;

  // Writes out what is buffered and closes the descriptor if it was handed
  // over. Throws std::runtime_error when this or any earlier write failed,
  // e.g. "cannot write to standard output: No space left on device".
  void finish();

 private:
  class Buffer : public std::streambuf {
   public:
    explicit Buffer(int fd);
    int fd() const { return fd_; }
    int error() const { return error_; }  // errno of the first failure

   protected:
    int_type overflow(int_type c) override;
    int sync() override;

   private:
    bool drain();

    int fd_;
    int error_ = 0;
    char data_[1 << 16];
  };

  Buffer buffer_;
  bool close_;
  std::string what_;
};

}  // namespace companions

#endif
