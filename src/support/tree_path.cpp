#include "support/tree_path.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

namespace quillo {

std::optional<std::vector<std::string>> relative_components(std::string_view path) {
  if (path.starts_with('/')) return std::nullopt;
  std::vector<std::string> parts;
  while (!path.empty()) {
    const size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") parts.emplace_back(part);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

std::string joined(std::span<const std::string> parts) {
  if (parts.empty()) return ".";
  std::string path;
  for (const std::string& part : parts) {
    if (!path.empty()) path += '/';
    path += part;
  }
  return path;
}

Result<FileDescriptor> open_beneath(int root, std::span<const std::string> parts, int flags) {
  FileDescriptor current(fcntl(root, F_DUPFD_CLOEXEC, 0));
  if (!current.valid()) return make_error(std::string("dup: ") + std::strerror(errno));
  for (size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    const int how = (last ? flags : O_RDONLY | O_DIRECTORY) | O_NOFOLLOW | O_CLOEXEC;
    FileDescriptor next(openat(current.get(), parts[i].c_str(), how));
    if (!next.valid()) return make_error("open " + joined(parts.first(i + 1)) + ": " + std::strerror(errno));
    current = std::move(next);
  }
  return current;
}

}  // namespace quillo
