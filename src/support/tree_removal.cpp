#include "support/tree_removal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/file_descriptor.h"

namespace quillo {
namespace {

constexpr int kOpenDirectory = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

struct Identity {
  dev_t device = 0;
  ino_t inode = 0;
  friend bool operator==(const Identity&, const Identity&) = default;
};

// One directory on the way down from the tree's top: only its name and identity are kept, not a descriptor.
struct Level {
  std::string name;  // in the level above
  Identity identity;
  std::vector<std::string> directories;  // found in it, not yet removed
};

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

Error failure(const std::string& what, const std::string& name) {
  return make_error("cannot " + what + " " + name + ": " + std::strerror(errno));
}

Result<Identity> identity_of(int fd, const std::string& name) {
  struct stat status;
  if (fstat(fd, &status) != 0) return failure("look at", name);
  return Identity{status.st_dev, status.st_ino};
}

// Removes every entry of `directory` but the directories, and answers those.
Result<std::vector<std::string>> remove_all_but_directories(int directory, const std::string& name) {
  const int fd = openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return failure("open", name);
  std::unique_ptr<DIR, DirCloser> stream(fdopendir(fd));
  if (!stream) {
    close(fd);
    return failure("read", name);
  }
  std::vector<std::string> directories;
  errno = 0;
  while (const dirent* entry = readdir(stream.get())) {
    const std::string entry_name = entry->d_name;
    if (entry_name != "." && entry_name != ".." && unlinkat(directory, entry->d_name, 0) != 0) {
      if (errno == EISDIR) {
        directories.push_back(entry_name);
      } else if (errno != ENOENT) {
        return failure("remove", entry_name);
      }
    }
    errno = 0;
  }
  if (errno != 0) return failure("read", name);
  return directories;
}

}  // namespace

Result<void> remove_tree(const std::filesystem::path& path) {
  const std::string top = path.filename().string();
  const std::filesystem::path above = path.has_parent_path() ? path.parent_path() : ".";
  FileDescriptor parent(open(above.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent.valid()) return failure("open", above.string());
  if (unlinkat(parent.get(), top.c_str(), 0) == 0 || errno == ENOENT) return {};
  if (errno != EISDIR) return failure("remove", path.string());

  FileDescriptor current(openat(parent.get(), top.c_str(), kOpenDirectory));
  if (!current.valid()) return failure("open", path.string());
  auto top_identity = identity_of(current.get(), top);
  if (!top_identity) return Error{top_identity.error()};
  // Depth first. Going up is through "..", checked to be the directory that was come down from.
  std::vector<Level> levels{{top, *top_identity, {}}};
  for (;;) {
    Level& level = levels.back();
    if (level.directories.empty()) {
      // Looked at again once its directories are gone: what appeared meanwhile goes too.
      auto directories = remove_all_but_directories(current.get(), level.name);
      if (!directories) return Error{directories.error()};
      level.directories = std::move(*directories);
    }
    if (!level.directories.empty()) {
      const std::string next = std::move(level.directories.back());
      level.directories.pop_back();
      FileDescriptor below(openat(current.get(), next.c_str(), kOpenDirectory));
      if (!below.valid()) {
        if (errno == ENOENT) continue;  // removed meanwhile
        return failure("open", next);
      }
      auto identity = identity_of(below.get(), next);
      if (!identity) return Error{identity.error()};
      levels.push_back({next, *identity, {}});
      current = std::move(below);
      continue;
    }
    // Empty: removed from the level above.
    const std::string name = std::move(level.name);
    levels.pop_back();
    if (levels.empty()) {
      current.close();
      if (unlinkat(parent.get(), name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
        return failure("remove", path.string());
      return {};
    }
    FileDescriptor up(openat(current.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!up.valid()) return failure("open the directory above", name);
    auto up_identity = identity_of(up.get(), levels.back().name);
    if (!up_identity) return Error{up_identity.error()};
    if (*up_identity != levels.back().identity) return make_error(name + " moved while it was removed");
    current = std::move(up);
    if (unlinkat(current.get(), name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
      return failure("remove", name);
  }
}

}  // namespace quillo
