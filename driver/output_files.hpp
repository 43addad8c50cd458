#ifndef TRELVANE_DRIVER_OUTPUT_FILES_HPP
#define TRELVANE_DRIVER_OUTPUT_FILES_HPP

// The files a run writes. They are named first and created together, once
// every input has been read: a run that stops on a bad input, an output
// that names an input, an unwritable folder or a file another run is
// writing leaves every earlier file as it was. Every write is checked, the
// last ones when the file is closed.

#include "driver/file_identity.hpp"

#include <sys/types.h>

#include <cstddef>
#include <deque>
#include <iosfwd>
#include <memory>
#include <string>

namespace cmdstan {

class OutputFile {
 public:
  OutputFile(std::string path, std::string what);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Sends what is still held back, ignoring failures, and closes: the path
  // of a run that stops on an error. close() reports failures.
  ~OutputFile();

  const std::string& path() const { return path_; }
  const std::string& what() const { return what_; }

  // Appends to the file. Before the file is created the text waits in
  // memory (the headers of files named together); after, it goes out in
  // blocks, and flush() sends the rest at once. Failures throw
  // std::ios_base::failure "Cannot write to <path>: <reason>", and so does
  // every later write, flush and close. A regular file is cut back to where
  // the last whole flush left it, so it never ends in part of a line.
  void write(const char* data, std::size_t size);
  void flush();
  // Sends the rest and closes the file, reporting a failure of either, or
  // one the stream met before.
  void close();
  // A stream over write(). A failure sets its badbit, which makes it write
  // nothing more, and is reported by close().
  std::ostream& stream();

 private:
  friend class OutputFiles;
  [[noreturn]] void fail(int error);
  void abandon();  // closes, and removes the file if this run created it

  struct Stream;
  std::string path_, what_;
  int fd_ = -1;
  bool created_ = false;  // by this run, so removed if the run cannot start
  bool closed_ = false;
  bool regular_ = false;  // not a device or a pipe
  off_t size_ = 0;        // written so far
  int error_ = 0;  // of the first failed write
  std::string pending_;
  std::unique_ptr<Stream> stream_;
};

class OutputFiles {
 public:
  // Names a file the run will write; the next create() creates it.
  OutputFile& add(const std::string& path, const std::string& what);

  // Opens every named file not yet open, without truncating it, then
  // checks them all: none may be one of `inputs` or another output
  // (compared by identity, so links are caught), and each must take an
  // exclusive lock, which no other run holds. Only when all pass is each
  // truncated and sent what it holds; otherwise the files this run created
  // are removed, the others left untouched, and the failure thrown
  // (std::ios_base::failure or std::invalid_argument, naming the files).
  void create(const FileSet& inputs);

  // Closes every file, throwing on the first failure.
  void close();

 private:
  std::deque<OutputFile> files_;  // stable addresses for the writers
  FileSet outputs_;               // every file created so far
};

}  // namespace cmdstan

#endif
