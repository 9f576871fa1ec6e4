#include "support/keep_aside.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

namespace quillo {
namespace {

constexpr int kMostCopies = 10000;

// Renames without replacing; where the file system cannot promise that, checks first.
bool rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  std::error_code error;
  if (std::filesystem::symlink_status(to, error).type() != std::filesystem::file_type::not_found) {
    errno = EEXIST;
    return false;
  }
  return ::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace

Result<std::filesystem::path> keep_aside(const std::filesystem::path& path) {
  for (int copy = 0; copy < kMostCopies; ++copy) {
    std::filesystem::path aside = path;
    aside += ".corrupt";
    if (copy > 0) aside += "." + std::to_string(copy);
    if (rename_no_replace(path, aside)) return aside;
    if (errno != EEXIST)
      return make_error("cannot move " + path.string() + " aside: " + std::strerror(errno));
  }
  return make_error("no free name to move " + path.string() + " aside");
}

}  // namespace quillo
