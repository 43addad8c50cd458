#ifndef TRELVANE_DRIVER_OUTPUT_FILES_HPP
#define TRELVANE_DRIVER_OUTPUT_FILES_HPP

// The files a run writes. They are named first and created together, once
// every input has been read: a run that stops on a bad input, an output
// that names an input, an unwritable folder or a file another run is
// writing leaves every earlier file as it was. Created files stay as they
// were, their headers held in memory, until the run commits them all at
// once with its first real content (the services write their column names
// only once the initial values are found): a run that fails before that,
// say on initial values drawn at random, removes the files it created and
// leaves the earlier ones untouched. Every write is checked, the last ones
// when the file is closed.

#include "driver/file_identity.hpp"

#include <sys/types.h>

#include <cstddef>
#include <deque>
#include <exception>
#include <iosfwd>
#include <memory>
#include <string>

namespace cmdstan {

class OutputFiles;

class OutputFile {
 public:
  OutputFile(std::string path, std::string what);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Sends what is still held back, ignoring failures, and closes: the path
  // of a run that stops on an error. close() reports failures. A file not
  // yet committed is abandoned instead: removed if this run created it,
  // left untouched otherwise.
  ~OutputFile();

  const std::string& path() const { return path_; }
  const std::string& what() const { return what_; }

  // Appends to the file. Until the run's files are committed the text waits
  // in memory (the headers); after, it goes out in blocks, and flush()
  // sends the rest at once. Failures throw
  // std::ios_base::failure "Cannot write to <path>: <reason>", and so does
  // every later write, flush and close. A regular file is cut back to where
  // the last whole flush left it, so it never ends in part of a line.
  void write(const char* data, std::size_t size);
  void flush();
  // Commits every file of the run once this one is created (see
  // OutputFiles::commit); before, its text waits for create().
  void commit();
  // Commits, sends the rest and closes the file, reporting a failure of
  // any, or one the stream met before.
  void close();
  // A stream over write(). Everything written through it is content: once
  // the file is created, it commits the run's files. A failure sets its
  // badbit, which makes it write nothing more, and is reported by close().
  std::ostream& stream();

 private:
  friend class OutputFiles;
  [[noreturn]] void fail(int error);
  void abandon();  // closes, and removes the file if this run created it

  struct Stream;
  OutputFiles* group_ = nullptr;  // committed together
  std::string path_, what_;
  int fd_ = -1;
  bool created_ = false;  // by this run, so removed if the run cannot start
  bool live_ = false;     // committed: truncated and written to
  bool closed_ = false;
  bool regular_ = false;  // not a device or a pipe
  off_t size_ = 0;        // written so far
  int error_ = 0;  // of the first failed write
  std::string pending_;
  std::unique_ptr<Stream> stream_;
};

class OutputFiles {
 public:
  OutputFiles() = default;
  OutputFiles(const OutputFiles&) = delete;  // the files point back here
  OutputFiles& operator=(const OutputFiles&) = delete;

  // Names a file the run will write; the next create() creates it.
  OutputFile& add(const std::string& path, const std::string& what);

  // Opens every named file not yet open, without truncating it, then
  // checks them all: none may be one of `inputs` or another output
  // (compared by identity, so links are caught), and each must take an
  // exclusive lock, which no other run holds. If one fails, the files this
  // run created are removed, the others left untouched, and the failure
  // thrown (std::ios_base::failure or std::invalid_argument, naming the
  // files). Files created once the run has committed are committed at once.
  void create(const FileSet& inputs);

  // Truncates every created file and sends what it holds: from here on an
  // earlier file of the same name is gone. Called by the first real
  // content written to any file, and at the latest by close().
  void commit();

  // Commits, then closes every file, throwing on the first failure.
  void close();

 private:
  friend class OutputFile;
  std::deque<OutputFile> files_;  // stable addresses for the writers
  FileSet outputs_;               // every file created so far
  bool committed_ = false;
  std::exception_ptr failed_commit_;  // reported to the files given up
};

}  // namespace cmdstan

#endif
