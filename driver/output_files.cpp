#include "driver/output_files.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <ios>
#include <ostream>
#include <stdexcept>
#include <streambuf>
#include <system_error>
#include <vector>

namespace cmdstan {

namespace {

// Text is sent in blocks of this size unless flushed sooner.
constexpr std::size_t block_size = 1 << 16;

std::ios_base::failure failure(const std::string& message, int error) {
  return std::ios_base::failure(message,
                                std::error_code(error, std::generic_category()));
}

// Opens `path` for writing without truncating it; `created` tells whether
// the file is new. A dangling link gets its target created.
int open_for_writing(const std::string& path, bool& created) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                        0666);
  created = fd >= 0;
  if (fd >= 0 || errno != EEXIST)
    return fd;
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
}

// Writes all of `size` bytes unless the system refuses; returns 0 or the
// error, with `done` the bytes written.
int write_all(int fd, const char* data, std::size_t size, std::size_t& done) {
  done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return n < 0 ? errno : EIO;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace

// The stream's buffer hands everything to write(), as content: a service
// writes its JSON side file only once it is under way. A failure sets the
// stream's badbit and is kept by the file, which reports it when closed:
// writers that catch exceptions and go on writing (the Pathfinder service
// does) would otherwise meet only the stream's own, nameless failure. While
// it writes, the group knows that a failure goes unheard (OutputFiles::stop
// names it).
struct OutputFile::Stream {
  struct Buffer : std::streambuf {
    explicit Buffer(OutputFile& f) : file(f) {}
    int_type overflow(int_type c) override {
      if (!traits_type::eq_int_type(c, traits_type::eof())) {
        const char ch = traits_type::to_char_type(c);
        put(&ch, 1);
      }
      return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
      put(s, static_cast<std::size_t>(n));
      return n;
    }
    void put(const char* s, std::size_t n) {
      OutputFiles& group = *file.group_;
      const bool outer = group.streaming_;
      group.streaming_ = true;
      try {
        file.commit();
        file.write(s, n);
      } catch (...) {
        group.streaming_ = outer;
        throw;
      }
      group.streaming_ = outer;
    }
    OutputFile& file;
  };
  explicit Stream(OutputFile& f) : buffer(f), out(&buffer) {}
  Buffer buffer;
  std::ostream out;
};

OutputFile::OutputFile(std::string path, std::string what, Partial partial)
    : path_(std::move(path)), what_(std::move(what)), partial_(partial) {}

OutputFile::~OutputFile() { finish(); }

void OutputFile::fail(int error) {
  error_ = error;
  pending_.clear();
  if (!group_ || !group_->streaming_)
    heard_ = true;
  throw failure("Cannot write to " + path_, error);
}

std::string OutputFile::failure_message() const {
  return failure("Cannot write to " + path_, error_).what();
}

void OutputFile::discard_partial(std::size_t done) {
  if (!regular_)
    return;
  if (partial_ == Partial::remove)
    remove();
  else if (done > 0)
    static_cast<void>(::ftruncate(fd_, size_));
}

void OutputFile::remove() {
  // Emptied first, so that nothing of it is left should its folder refuse
  // the removal.
  if (fd_ >= 0)
    static_cast<void>(::ftruncate(fd_, 0));
  if (char* target = ::realpath(path_.c_str(), nullptr)) {
    ::unlink(target);
    std::free(target);
  }
  size_ = 0;
}

void OutputFile::write(const char* data, std::size_t size) {
  if (closed_)
    throw std::logic_error("Write to the closed file " + path_);
  if (error_ != 0)
    fail(error_);  // the first failure, again
  // A file given up when another failed to commit takes nothing more: a
  // service that goes on writing hears of that failure.
  if (group_ && group_->failed_commit_ && fd_ < 0) {
    if (!group_->streaming_)
      group_->failed_commit_file_->heard_ = true;
    std::rethrow_exception(group_->failed_commit_);
  }
  pending_.append(data, size);
  if (pending_.size() >= block_size)
    flush();
}

void OutputFile::flush() {
  if (error_ != 0)
    fail(error_);
  if (!live_)
    return;  // not committed yet: everything waits
  std::size_t done;
  if (const int error
      = write_all(fd_, pending_.data(), pending_.size(), done)) {
    // A part written before the failure (a full disk, a size limit) is cut
    // off, or the whole file removed.
    discard_partial(done);
    fail(error);
  }
  size_ += static_cast<off_t>(pending_.size());
  pending_.clear();
}

void OutputFile::commit() {
  if (fd_ >= 0 && !live_)
    group_->commit();
}

void OutputFile::close() {
  if (fd_ < 0)
    return;
  commit();
  flush();  // reports a failure the stream kept, too
  if (partial_ == Partial::remove && size_ == 0 && regular_)
    remove();  // nothing written: no JSON
  const int fd = fd_;
  fd_ = -1;
  closed_ = true;
  // A file system may report a failed write only now (NFS, quotas).
  if (::close(fd) != 0 && errno != EINTR) {
    const int error = errno;
    if (partial_ == Partial::remove && regular_)
      remove();
    fail(error);
  }
}

void OutputFile::finish() noexcept {
  if (fd_ < 0)
    return;
  if (!live_) {
    abandon();  // the run ended before it produced anything
    return;
  }
  if (error_ == 0) {
    std::size_t done;
    if (const int error
        = write_all(fd_, pending_.data(), pending_.size(), done)) {
      discard_partial(done);
      error_ = error;
    } else {
      size_ += static_cast<off_t>(pending_.size());
      if (partial_ == Partial::remove && size_ == 0 && regular_)
        remove();  // nothing written: no JSON
    }
    pending_.clear();
  }
  ::close(fd_);
  fd_ = -1;
  closed_ = true;
}

std::ostream& OutputFile::stream() {
  if (!stream_)
    stream_ = std::make_unique<Stream>(*this);
  return stream_->out;
}

void OutputFile::abandon() {
  if (created_)
    ::unlink(path_.c_str());
  ::close(fd_);
  fd_ = -1;
  created_ = false;
  pending_.clear();
}

OutputFile& OutputFiles::add(const std::string& path, const std::string& what,
                             Partial partial) {
  OutputFile& f = files_.emplace_back(path, what, partial);
  f.group_ = this;
  return f;
}

void OutputFiles::create(const FileSet& inputs) {
  std::vector<OutputFile*> opened;
  try {
    for (OutputFile& f : files_) {
      if (f.fd_ >= 0 || f.closed_)
        continue;
      f.fd_ = open_for_writing(f.path_, f.created_);
      if (f.fd_ < 0) {
        const int error = errno;
        throw failure("Cannot open " + f.what_ + " file " + f.path_, error);
      }
      opened.push_back(&f);
      const auto id = regular_file_id(f.fd_);
      f.regular_ = id.has_value();
      if (!id)
        continue;
      if (const auto* in = inputs.find(*id))
        throw std::invalid_argument("The " + f.what_ + " file '" + f.path_
                                    + "' would overwrite the input "
                                    + in->what + " file '" + in->path + "'");
      if (const auto* out = outputs_.insert(*id, f.path_, f.what_))
        throw std::invalid_argument(
            "The " + out->what + " file '" + out->path + "' and the "
            + f.what_ + " file '" + f.path_
            + "' are the same file: each output needs its own");
      if (::flock(f.fd_, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EWOULDBLOCK)
          throw std::runtime_error("The " + f.what_ + " file '" + f.path_
                                   + "' is locked: another run is writing it");
        throw failure("Cannot lock " + f.what_ + " file '" + f.path_ + "'",
                      error);
      }
    }
  } catch (...) {
    for (OutputFile* f : opened)
      f->abandon();
    throw;
  }
  if (committed_)
    commit();  // a file added late (the profile) joins a run under way
}

void OutputFiles::commit() {
  committed_ = true;
  std::vector<OutputFile*> waiting;
  for (OutputFile& f : files_)
    if (f.fd_ >= 0 && !f.live_)
      waiting.push_back(&f);
  // The first text goes out file by file: one that fails (a full device)
  // leaves the files after it as they were.
  for (std::size_t i = 0; i < waiting.size(); ++i) {
    OutputFile& f = *waiting[i];
    try {
      f.live_ = true;
      if (f.regular_ && ::ftruncate(f.fd_, 0) != 0)
        f.fail(errno);
      f.flush();
    } catch (...) {
      failed_commit_ = std::current_exception();
      failed_commit_file_ = &f;
      for (std::size_t j = i + 1; j < waiting.size(); ++j)
        waiting[j]->abandon();
      throw;
    }
  }
}

void OutputFiles::close() {
  // Every file is closed, whatever failed before it, so that each failed
  // one is named.
  std::exception_ptr first;
  std::string messages;
  int failed = 0;
  for (OutputFile& f : files_) {
    if (f.fd_ < 0 && !f.closed_) {
      if (failed_commit_)
        continue;  // given up when another failed, which is named
      throw std::logic_error("The " + f.what_ + " file '" + f.path_
                             + "' was never created");
    }
    try {
      f.close();
    } catch (const std::ios_base::failure& e) {
      if (failed++ == 0)
        first = std::current_exception();
      messages += (messages.empty() ? "" : "\n") + std::string(e.what());
    }
  }
  if (failed > 1)
    throw std::runtime_error(messages);
  if (first)
    std::rethrow_exception(first);
}

std::vector<std::string> OutputFiles::stop() {
  std::vector<std::string> unheard;
  for (OutputFile& f : files_) {
    f.finish();
    if (f.error_ != 0 && !f.heard_)
      unheard.push_back(f.failure_message());
  }
  return unheard;
}

}  // namespace cmdstan
