#include "capture/left_over_dirs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/file_descriptor.h"

namespace quillo {
namespace {

// Deeper than any capture makes; a bound keeps a planted tree from using up the descriptors.
constexpr int kMaxDepth = 16;

// The names in the directory open as `dir`, without "." and "..".
std::vector<std::string> names_in(int dir) {
  std::vector<std::string> names;
  const int listed = ::dup(dir);
  if (listed < 0) return names;
  DIR* listing = ::fdopendir(listed);
  if (!listing) {
    ::close(listed);
    return names;
  }
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(listing);
  return names;
}

// Empties the directory open as `dir`, through descriptors only.
void remove_content(int dir, int depth) {
  for (const std::string& entry : names_in(dir)) {
    struct stat info;
    if (::fstatat(dir, entry.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISDIR(info.st_mode)) {
      ::unlinkat(dir, entry.c_str(), 0);
      continue;
    }
    if (depth >= kMaxDepth) continue;
    FileDescriptor inner(::openat(dir, entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (inner.get() < 0) continue;
    remove_content(inner.get(), depth + 1);
    ::unlinkat(dir, entry.c_str(), AT_REMOVEDIR);
  }
}

}  // namespace

void remove_left_over_dirs(const std::filesystem::path& root, std::string_view prefix, uid_t owner) {
  FileDescriptor dir(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return;
  for (const std::string& name : names_in(dir.get())) {
    if (!std::string_view(name).starts_with(prefix)) continue;
    // Opened without following a link and judged by what was opened: a link, a file or a swap is no
    // directory of ours.
    FileDescriptor opened(::openat(dir.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info;
    if (opened.get() < 0 || ::fstat(opened.get(), &info) != 0 || info.st_uid != owner) continue;
    remove_content(opened.get(), 1);
    ::unlinkat(dir.get(), name.c_str(), AT_REMOVEDIR);
  }
}

}  // namespace quillo
