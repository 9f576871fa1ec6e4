#include "support/bundle_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillo {
namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_;
};

struct ArchiveDeleter {
  void operator()(archive* reader) const { archive_read_free(reader); }
};

// libarchive leaves the error text unset for some failures.
std::string archive_error_text(archive* reader) {
  const char* text = archive_error_string(reader);
  return text ? text : "unreadable archive";
}

std::string system_error(std::string_view what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// Splits a relative path into its components; "" and "." components vanish. None for "..".
std::optional<std::vector<std::string>> components_of(std::string_view path) {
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

// A link at `link_dir` (components below the root) pointing at `target` stays inside the tree, by its text.
bool link_stays_inside(std::vector<std::string> link_dir, std::string_view target) {
  if (target.empty() || target.starts_with('/')) return false;
  while (!target.empty()) {
    const size_t slash = target.find('/');
    const std::string_view part = target.substr(0, slash);
    if (part == "..") {
      if (link_dir.empty()) return false;
      link_dir.pop_back();
    } else if (!part.empty() && part != ".") {
      link_dir.emplace_back(part);
    }
    if (slash == std::string_view::npos) break;
    target.remove_prefix(slash + 1);
  }
  return true;
}

// Opens (creating where missing) the directories `parts` below `root`, never following a link.
Result<FileDescriptor> open_directory(int root, std::span<const std::string> parts) {
  FileDescriptor current(fcntl(root, F_DUPFD_CLOEXEC, 0));
  if (!current.valid()) return make_error(system_error("dup"));
  for (const std::string& part : parts) {
    if (mkdirat(current.get(), part.c_str(), 0755) != 0 && errno != EEXIST)
      return make_error(system_error("mkdir " + part));
    FileDescriptor next(openat(current.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid()) return make_error(system_error("open directory " + part));
    current = std::move(next);
  }
  return current;
}

class Unpacker {
 public:
  explicit Unpacker(int root) : root_(root) {}

  Result<void> entry(archive* reader, archive_entry* entry) {
    const char* raw_path = archive_entry_pathname(entry);
    if (!raw_path || !*raw_path) return make_error("an entry has no name");
    const std::string_view path(raw_path);
    if (path.starts_with('/')) return make_error("absolute path " + std::string(path));
    auto parts = components_of(path);
    if (!parts) return make_error("path leaves the tree: " + std::string(path));
    if (parts->empty()) return make_error("an entry has no name");
    if (archive_entry_hardlink(entry)) return make_error("hard link " + std::string(path));
    if (top_.empty()) top_ = parts->front();
    if (parts->front() != top_) return make_error("more than one top-level directory");
    parts->erase(parts->begin());

    const mode_t type = archive_entry_filetype(entry);
    if (parts->empty()) {
      if (type != AE_IFDIR) return make_error("the top level holds a file");
      return {};
    }
    const std::string name = parts->back();
    parts->pop_back();
    auto parent = open_directory(root_, *parts);
    if (!parent) return Error{parent.error()};

    switch (type) {
      case AE_IFDIR:
        return make_directory(parent->get(), name);
      case AE_IFREG:
        return write_file(reader, entry, parent->get(), name);
      case AE_IFLNK: {
        const char* target = archive_entry_symlink(entry);
        if (!target || !link_stays_inside(*parts, target)) return make_error("link leaves the tree: " + name);
        if (symlinkat(target, parent->get(), name.c_str()) != 0)
          return make_error(system_error("link " + name));
        parts->push_back(name);
        links_.push_back(std::move(*parts));
        return {};
      }
      default:
        return make_error("not a file, directory or link: " + std::string(path));
    }
  }

  // Links that resolve must resolve inside the tree, also through other links.
  Result<void> check_links(const std::filesystem::path& destination) const {
    std::error_code failed;
    const std::filesystem::path root = std::filesystem::canonical(destination, failed);
    if (failed) return make_error("cannot resolve " + destination.string());
    for (const auto& link : links_) {
      std::filesystem::path path = destination;
      for (const std::string& part : link)
        path /= part;
      std::error_code error;
      const std::filesystem::path resolved = std::filesystem::canonical(path, error);
      if (error == std::errc::no_such_file_or_directory) continue;  // dangling, and inside by its text
      if (error) return make_error("link does not resolve: " + path.string());
      const auto [root_end, unused] =
          std::mismatch(root.begin(), root.end(), resolved.begin(), resolved.end());
      if (root_end != root.end()) return make_error("link leaves the tree: " + path.string());
    }
    return {};
  }

  bool found_top() const { return !top_.empty(); }

 private:
  Result<void> make_directory(int parent, const std::string& name) {
    if (mkdirat(parent, name.c_str(), 0755) == 0) return {};
    struct stat existing;
    if (errno == EEXIST && fstatat(parent, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(existing.st_mode))
      return {};
    return make_error(system_error("mkdir " + name));
  }

  Result<void> write_file(archive* reader, archive_entry* entry, int parent, const std::string& name) {
    // No set-id or sticky bits, nothing writable by others; the owner may always read and write.
    const mode_t mode = (archive_entry_perm(entry) & 0755) | 0600;
    FileDescriptor file(
        openat(parent, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!file.valid()) return make_error(system_error("create " + name));
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
      const int read = archive_read_data_block(reader, &block, &size, &offset);
      if (read == ARCHIVE_EOF) break;
      if (read < ARCHIVE_WARN)
        return make_error(std::string("reading the archive: ") + archive_error_text(reader));
      if (offset < 0 || size > kMaxUnpackedBytes - unpacked_)
        return make_error("the archive unpacks too large");
      unpacked_ += size;
      const auto* bytes = static_cast<const char*>(block);
      while (size > 0) {
        const ssize_t written = pwrite(file.get(), bytes, size, offset);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return make_error(system_error("write " + name));
        bytes += written;
        size -= static_cast<size_t>(written);
        offset += written;
      }
    }
    // Sparse entries end in a hole.
    if (ftruncate(file.get(), archive_entry_size(entry)) != 0)
      return make_error(system_error("size " + name));
    if (fsync(file.get()) != 0) return make_error(system_error("sync " + name));
    return {};
  }

  int root_;
  std::string top_;
  uint64_t unpacked_ = 0;
  std::vector<std::vector<std::string>> links_;
};

// A new, empty, unique sibling of `installation` (created by mkdtemp).
Result<std::filesystem::path> fresh_sibling(const std::filesystem::path& installation,
                                            std::string_view role) {
  std::string pattern = (installation.parent_path() /
                         ("." + installation.filename().string() + "." + std::string(role) + "-XXXXXX"))
                            .string();
  if (!mkdtemp(pattern.data()))
    return make_error(system_error("cannot create a directory beside " + installation.string()));
  return std::filesystem::path(pattern);
}

void remove_tree(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

// Swaps the two directories; both exist before and after.
Result<void> exchange(const std::filesystem::path& fresh, const std::filesystem::path& installation) {
  if (renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, installation.c_str(), RENAME_EXCHANGE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return make_error(system_error("swap " + installation.string()));
  // A file system without an atomic exchange: set the old tree aside, move the new in, roll back on failure.
  auto aside = fresh_sibling(installation, "old");
  if (!aside) return Error{aside.error()};
  if (rename(installation.c_str(), aside->c_str()) != 0) {
    const Error failed{system_error("move aside " + installation.string())};
    remove_tree(*aside);
    return failed;
  }
  if (rename(fresh.c_str(), installation.c_str()) != 0) {
    const Error failed{system_error("move in " + installation.string())};
    rename(aside->c_str(), installation.c_str());
    return failed;
  }
  if (rename(aside->c_str(), fresh.c_str()) != 0) remove_tree(*aside);
  return {};
}

}  // namespace

Result<void> unpack_bundle_archive(std::span<const uint8_t> archive_bytes,
                                   const std::filesystem::path& destination) {
  std::unique_ptr<archive, ArchiveDeleter> reader(archive_read_new());
  if (!reader) return make_error("cannot read archives");
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  if (archive_read_open_memory(reader.get(), archive_bytes.data(), archive_bytes.size()) != ARCHIVE_OK)
    return make_error(std::string("not a release archive: ") + archive_error_text(reader.get()));
  if (archive_filter_code(reader.get(), 0) != ARCHIVE_FILTER_GZIP)
    return make_error("the archive is not gzip");

  FileDescriptor root(open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!root.valid()) return make_error(system_error("open " + destination.string()));
  Unpacker unpacker(root.get());
  for (;;) {
    archive_entry* entry = nullptr;
    const int read = archive_read_next_header(reader.get(), &entry);
    if (read == ARCHIVE_EOF) break;
    if (read < ARCHIVE_WARN)
      return make_error(std::string("reading the archive: ") + archive_error_text(reader.get()));
    if (auto unpacked = unpacker.entry(reader.get(), entry); !unpacked) return unpacked;
  }
  if (!unpacker.found_top()) return make_error("the archive is empty");
  return unpacker.check_links(destination);
}

Result<void> replace_installation(std::span<const uint8_t> archive, const std::filesystem::path& installation,
                                  const std::filesystem::path& required_file) {
  struct stat current;
  if (lstat(installation.c_str(), &current) != 0 || !S_ISDIR(current.st_mode))
    return make_error("no installation directory at " + installation.string());
  // The old tree must go once the new one is in.
  if (access(installation.c_str(), W_OK) != 0) return make_error(system_error(installation.string()));
  auto fresh = fresh_sibling(installation, "update");
  if (!fresh) return Error{fresh.error()};
  const auto fail = [&](std::string message) -> Result<void> {
    remove_tree(*fresh);
    return make_error(std::move(message));
  };
  if (chmod(fresh->c_str(), 0755) != 0) return fail(system_error("chmod " + fresh->string()));
  if (auto unpacked = unpack_bundle_archive(archive, *fresh); !unpacked) return fail(unpacked.error());
  struct stat required;
  if (lstat((*fresh / required_file).c_str(), &required) != 0 || !S_ISREG(required.st_mode))
    return fail("the archive holds no " + required_file.string());
  if (auto swapped = exchange(*fresh, installation); !swapped) return fail(swapped.error());
  remove_tree(*fresh);  // now the old tree
  return {};
}

}  // namespace quillo
