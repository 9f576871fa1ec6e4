#include "support/installed_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/tree_path.h"

namespace quillo {
namespace {

constexpr size_t kMaxListBytes = 1024 * 1024;

struct Listing {
  std::set<std::string> files;
  std::set<std::string> directories;  // every directory a listed file lies in, below the root
};

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

Result<std::string> read_list(int root) {
  const auto parts = relative_components(kInstalledFilesList);
  auto file = open_beneath(root, *parts, O_RDONLY | O_NONBLOCK);
  if (!file) return make_error("no list of installed files (" + std::string(kInstalledFilesList) + ")");
  struct stat status;
  if (fstat(file->get(), &status) != 0 || !S_ISREG(status.st_mode) ||
      static_cast<uint64_t>(status.st_size) > kMaxListBytes)
    return make_error(std::string(kInstalledFilesList) + " is not a list of installed files");
  std::string text(static_cast<size_t>(status.st_size), '\0');
  size_t filled = 0;
  while (filled < text.size()) {
    const ssize_t got = read(file->get(), text.data() + filled, text.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return make_error(std::string("cannot read ") + std::string(kInstalledFilesList));
    filled += static_cast<size_t>(got);
  }
  return text;
}

Result<Listing> parse_list(std::string_view text) {
  Listing listing;
  const auto add = [&listing](std::string_view line) -> Result<void> {
    auto parts = relative_components(line);
    if (!parts || parts->empty()) return make_error("the list of installed files names " + std::string(line));
    if (listing.files.size() >= kMaxInstalledEntries)
      return make_error("the installation lists too many files");
    for (size_t depth = 1; depth < parts->size(); ++depth)
      listing.directories.insert(joined(std::span(*parts).first(depth)));
    listing.files.insert(joined(*parts));
    return {};
  };
  if (auto added = add(kInstalledFilesList); !added) return Error{added.error()};
  while (!text.empty()) {
    const size_t newline = text.find('\n');
    const std::string_view line = text.substr(0, newline);
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    if (line.empty()) continue;
    if (auto added = add(line); !added) return Error{added.error()};
  }
  for (const std::string& directory : listing.directories)
    if (listing.files.contains(directory)) return make_error("the list names " + directory + " as a file");
  return listing;
}

// The entries of the directory `path` below `root`, without following a link to it.
Result<std::vector<std::string>> entries_of(int root, const std::string& path) {
  const int fd = openat(root, path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return make_error("cannot open " + path + ": " + std::strerror(errno));
  std::unique_ptr<DIR, DirCloser> stream(fdopendir(fd));
  if (!stream) {
    close(fd);
    return make_error("cannot read " + path);
  }
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = readdir(stream.get())) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
    errno = 0;
  }
  if (errno != 0) return make_error("cannot read " + path + ": " + std::strerror(errno));
  return names;
}

}  // namespace

Result<void> check_holds_only_listed_files(int root) {
  auto text = read_list(root);
  if (!text) return Error{text.error()};
  auto listing = parse_list(*text);
  if (!listing) return Error{listing.error()};

  size_t files_seen = 0;
  std::vector<std::string> pending{""};
  while (!pending.empty()) {
    const std::string directory = std::move(pending.back());
    pending.pop_back();
    auto names = entries_of(root, directory.empty() ? "." : directory);
    if (!names) return Error{names.error()};
    for (const std::string& name : *names) {
      const std::string path = directory.empty() ? name : directory + "/" + name;
      struct stat status;
      if (fstatat(root, path.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return make_error("cannot look at " + path + ": " + std::strerror(errno));
      if (S_ISDIR(status.st_mode) && listing->directories.contains(path)) {
        pending.push_back(path);
      } else if (!S_ISDIR(status.st_mode) && listing->files.contains(path)) {
        ++files_seen;
      } else {
        return make_error("it holds " + path + ", which Quillo did not install");
      }
    }
  }
  if (files_seen != listing->files.size()) return make_error("files it lists are missing");
  return {};
}

}  // namespace quillo
