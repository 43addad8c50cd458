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
#include <vector>

namespace cmdstan {

class OutputFiles;

// What a failed write leaves of a regular file. Readers of a CSV file take
// its whole lines, so it is cut back to the last one; a JSON file cut
// anywhere does not parse, so it is removed (its target, for a link), and
// so is one the run closes without having written anything to it.
enum class Partial { cut_to_whole_lines, remove };

class OutputFile {
 public:
  OutputFile(std::string path, std::string what, Partial partial);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Ends the file as OutputFiles::stop does, for a run that stops on an
  // error; close() reports failures.
  ~OutputFile();

  const std::string& path() const { return path_; }
  const std::string& what() const { return what_; }

  // Appends to the file. Until the run's files are committed the text waits
  // in memory (the headers); after, it goes out in blocks, and flush()
  // sends the rest at once. Failures throw
  // std::ios_base::failure "Cannot write to <path>: <reason>", and so does
  // every later write, flush and close. A regular file is cut back to where
  // the last whole flush left it, so it never ends in part of a line, or
  // removed (see Partial).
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
  std::string failure_message() const;
  void discard_partial(std::size_t done);  // after a failed write
  void remove();                           // the file, for good
  void abandon();  // closes, and removes the file if this run created it
  void finish() noexcept;  // see OutputFiles::stop

  struct Stream;
  OutputFiles* group_ = nullptr;  // committed together
  std::string path_, what_;
  int fd_ = -1;
  bool created_ = false;  // by this run, so removed if the run cannot start
  bool live_ = false;     // committed: truncated and written to
  bool closed_ = false;
  bool regular_ = false;  // not a device or a pipe
  Partial partial_;
  off_t size_ = 0;        // written so far
  int error_ = 0;  // of the first failed write
  // Whether a caller that reports it was told of the failure: a writer
  // through stream() is not (the stream only sets its badbit).
  bool heard_ = false;
  std::string pending_;
  std::unique_ptr<Stream> stream_;
};

class OutputFiles {
 public:
  OutputFiles() = default;
  OutputFiles(const OutputFiles&) = delete;  // the files point back here
  OutputFiles& operator=(const OutputFiles&) = delete;

  // Names a file the run will write; the next create() creates it.
  OutputFile& add(const std::string& path, const std::string& what,
                  Partial partial = Partial::cut_to_whole_lines);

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

  // Commits, then closes every file; throws when any failed, naming each
  // ("Cannot write to <path>: <reason>", one line per file).
  void close();

  // Ends a run that stopped on an error. A file not yet committed is
  // abandoned: removed if this run created it, left untouched otherwise.
  // The others get what they still hold, ignoring failures, and are closed.
  // Returns the failures that no caller has heard of: those met by a
  // writer through a stream (which carries on without them) and by these
  // last writes, as "Cannot write to <path>: <reason>".
  std::vector<std::string> stop();

 private:
  friend class OutputFile;
  std::deque<OutputFile> files_;  // stable addresses for the writers
  FileSet outputs_;               // every file created so far
  bool committed_ = false;
  std::exception_ptr failed_commit_;  // reported to the files given up
  OutputFile* failed_commit_file_ = nullptr;
  bool streaming_ = false;  // inside a write through a file's stream()
};

}  // namespace cmdstan

#endif
