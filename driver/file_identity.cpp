/*
 * Identifies regular files by device and inode, through stat or fstat. FileSet maps each identity
 * to the name and role first recorded for it, so a later insert of the same file returns that
 * earlier entry.
 */
#include "driver/file_identity.hpp"

#include <sys/stat.h>

namespace cmdstan {

namespace {
std::optional<FileId> regular(int status, const struct stat& s) {
  // A failed stat and a file that is not regular both give nothing, so callers cannot tell the two
  // apart.
  if (status != 0 || !S_ISREG(s.st_mode))
    return std::nullopt;
  return FileId{s.st_dev, s.st_ino};
}
}  // namespace

std::optional<FileId> regular_file_id(const std::string& path) {
  struct stat s;
  const int status = ::stat(path.c_str(), &s);
  return regular(status, s);
}

std::optional<FileId> regular_file_id(int fd) {
  struct stat s;
  const int status = ::fstat(fd, &s);
  return regular(status, s);
}

void FileSet::add(const std::string& path, const std::string& what) {
  if (const auto id = regular_file_id(path))
    insert(*id, path, what);
}

const FileSet::Entry* FileSet::insert(FileId id, const std::string& path,
                                      const std::string& what) {
  const auto [at, added] = entries_.emplace(id, Entry{what, path});
  return added ? nullptr : &at->second;
}

const FileSet::Entry* FileSet::find(FileId id) const {
  const auto at = entries_.find(id);
  return at == entries_.end() ? nullptr : &at->second;
}

}  // namespace cmdstan
