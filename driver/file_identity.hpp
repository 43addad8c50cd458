#ifndef TRELVANE_DRIVER_FILE_IDENTITY_HPP
#define TRELVANE_DRIVER_FILE_IDENTITY_HPP

// Files told apart by what they are rather than by how they are named: the
// device and inode number are the same through a symbolic link, a hard link
// or any spelling of the path, so an output can be checked against every
// input without comparing names.

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>

namespace cmdstan {

struct FileId {
  dev_t device;
  ino_t inode;
  bool operator==(const FileId& o) const {
    return device == o.device && inode == o.inode;
  }
};

// The identity of the regular file at `path` (links followed) or open as
// `fd`; nothing when there is none. Devices and pipes get nothing: writing
// to /dev/null or a pipe destroys no data, and several outputs may share
// one of them.
std::optional<FileId> regular_file_id(const std::string& path);
std::optional<FileId> regular_file_id(int fd);

// Named files by identity; a lookup costs the same for ten files as for ten
// thousand.
class FileSet {
 public:
  struct Entry {
    std::string what;  // "data", "init", "output", ...
    std::string path;  // as the user gave it
  };
  // Records the regular file at `path`, if there is one, unless a file of
  // the same identity is recorded already.
  void add(const std::string& path, const std::string& what);
  // Records `id` unless it is there; returns the entry already recorded
  // under it, or nullptr when `id` was new.
  const Entry* insert(FileId id, const std::string& path,
                      const std::string& what);
  const Entry* find(FileId id) const;

 private:
  struct Hash {
    std::size_t operator()(const FileId& id) const {
      return std::hash<unsigned long long>()(
                 static_cast<unsigned long long>(id.inode))
             ^ (std::hash<unsigned long long>()(
                    static_cast<unsigned long long>(id.device))
                << 1);
    }
  };
  std::unordered_map<FileId, Entry, Hash> entries_;
};

}  // namespace cmdstan

#endif
