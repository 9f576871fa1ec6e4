#include "support/bundle_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/elf_executable.h"
#include "support/file_descriptor.h"
#include "support/installed_files.h"
#include "support/tree_links.h"
#include "support/tree_path.h"
#include "support/tree_removal.h"

namespace quillo {
namespace {

// The names of the trees an install makes beside the installation: "." + its name + "." + role + "-XXXXXX".
constexpr std::string_view kFreshRole = "update";
constexpr std::string_view kAsideRole = "old";
constexpr size_t kUniqueSuffixLength = 6;  // mkdtemp's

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
    if (++entries_ > kMaxInstalledEntries) return make_error("the archive holds too many entries");
    const char* raw_path = archive_entry_pathname(entry);
    if (!raw_path || !*raw_path) return make_error("an entry has no name");
    const std::string_view path(raw_path);
    if (path.starts_with('/')) return make_error("absolute path " + std::string(path));
    auto parts = relative_components(path);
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
        // Judged once the whole tree is in place: where a link leads depends on the links it meets.
        const char* target = archive_entry_symlink(entry);
        if (!target) return make_error("a link without a target: " + name);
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

  Result<void> finish() const {
    if (top_.empty()) return make_error("the archive is empty");
    return check_links_stay_inside(root_, links_);
  }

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
    return {};
  }

  int root_;
  std::string top_;
  size_t entries_ = 0;
  uint64_t unpacked_ = 0;
  std::vector<std::vector<std::string>> links_;
};

Result<void> unpack_into(std::span<const uint8_t> archive_bytes, int root) {
  std::unique_ptr<archive, ArchiveDeleter> reader(archive_read_new());
  if (!reader) return make_error("cannot read archives");
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  if (archive_read_open_memory(reader.get(), archive_bytes.data(), archive_bytes.size()) != ARCHIVE_OK)
    return make_error(std::string("not a release archive: ") + archive_error_text(reader.get()));
  if (archive_filter_code(reader.get(), 0) != ARCHIVE_FILTER_GZIP)
    return make_error("the archive is not gzip");
  Unpacker unpacker(root);
  for (;;) {
    archive_entry* entry = nullptr;
    const int read = archive_read_next_header(reader.get(), &entry);
    if (read == ARCHIVE_EOF) break;
    if (read < ARCHIVE_WARN)
      return make_error(std::string("reading the archive: ") + archive_error_text(reader.get()));
    if (auto unpacked = unpacker.entry(reader.get(), entry); !unpacked) return unpacked;
  }
  return unpacker.finish();
}

std::string sibling_prefix(const std::filesystem::path& installation, std::string_view role) {
  return "." + installation.filename().string() + "." + std::string(role) + "-";
}

// A new, empty, unique sibling of `installation` (created by mkdtemp).
Result<std::filesystem::path> fresh_sibling(const std::filesystem::path& installation,
                                            std::string_view role) {
  std::string pattern =
      (installation.parent_path() / (sibling_prefix(installation, role) + "XXXXXX")).string();
  if (!mkdtemp(pattern.data()))
    return make_error(system_error("cannot create a directory beside " + installation.string()));
  return std::filesystem::path(pattern);
}

// A name an install gives the trees it makes beside `installation`.
bool is_leftover_name(const std::filesystem::path& installation, std::string_view name) {
  for (const std::string_view role : {kFreshRole, kAsideRole}) {
    const std::string prefix = sibling_prefix(installation, role);
    if (name.size() != prefix.size() + kUniqueSuffixLength || !name.starts_with(prefix)) continue;
    const std::string_view suffix = name.substr(prefix.size());
    if (std::all_of(suffix.begin(), suffix.end(),
                    [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
      return true;
  }
  return false;
}

// Swaps the two directories; both exist before and after. Answers where the tree that was at `installation`
// now lies: at `fresh`, unless a file system without an atomic exchange left it elsewhere.
Result<std::filesystem::path> exchange(const std::filesystem::path& fresh,
                                       const std::filesystem::path& installation) {
  if (renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, installation.c_str(), RENAME_EXCHANGE) == 0) return fresh;
  if (errno != EINVAL && errno != ENOSYS) return make_error(system_error("swap " + installation.string()));
  // A file system without an atomic exchange: set the old tree aside, move the new in, roll back on failure.
  auto aside = fresh_sibling(installation, kAsideRole);
  if (!aside) return Error{aside.error()};
  if (rename(installation.c_str(), aside->c_str()) != 0) {
    const Error failed{system_error("move aside " + installation.string())};
    (void)remove_tree(*aside);
    return failed;
  }
  if (rename(fresh.c_str(), installation.c_str()) != 0) {
    const Error failed{system_error("move in " + installation.string())};
    rename(aside->c_str(), installation.c_str());
    return failed;
  }
  if (rename(aside->c_str(), fresh.c_str()) != 0) return *aside;
  return fresh;
}

void sync_directory(const std::filesystem::path& directory) {
  FileDescriptor fd(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.valid()) fsync(fd.get());
}

}  // namespace

Result<void> unpack_bundle_archive(std::span<const uint8_t> archive_bytes,
                                   const std::filesystem::path& destination) {
  FileDescriptor root(open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!root.valid()) return make_error(system_error("open " + destination.string()));
  return unpack_into(archive_bytes, root.get());
}

Result<void> check_installable(const std::filesystem::path& installation) {
  const std::string where = installation.string();
  FileDescriptor root(open(installation.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!root.valid()) return make_error(system_error("no installation directory at " + where));
  // The new tree is made beside it and swapped in; the old one must go.
  if (access(installation.c_str(), W_OK) != 0) return make_error(system_error(where));
  if (access(installation.parent_path().c_str(), W_OK) != 0)
    return make_error(system_error(installation.parent_path().string()));
  if (auto own = check_holds_only_listed_files(root.get()); !own)
    return make_error(where + " is not Quillo's own directory: " + own.error());
  return {};
}

Result<KeptInstallation> replace_installation(std::span<const uint8_t> archive,
                                              const std::filesystem::path& installation,
                                              const std::filesystem::path& required_file,
                                              const ReleaseCheck& check) {
  remove_leftovers(installation);
  if (auto installable = check_installable(installation); !installable) return Error{installable.error()};
  const auto required = relative_components(required_file.string());
  if (!required || required->empty()) return make_error("no executable named");

  auto fresh = fresh_sibling(installation, kFreshRole);
  if (!fresh) return Error{fresh.error()};
  const auto fail = [&](std::string message) -> Result<KeptInstallation> {
    (void)remove_tree(*fresh);
    return make_error(std::move(message));
  };
  FileDescriptor root(open(fresh->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!root.valid()) return fail(system_error("open " + fresh->string()));
  // Held while the tree is built, so that another instance's clean-up leaves it alone.
  if (flock(root.get(), LOCK_EX | LOCK_NB) != 0) return fail(system_error("lock " + fresh->string()));
  if (fchmod(root.get(), 0755) != 0) return fail(system_error("chmod " + fresh->string()));
  if (auto unpacked = unpack_into(archive, root.get()); !unpacked) return fail(unpacked.error());
  // The next update must find the new installation as its own.
  if (auto own = check_holds_only_listed_files(root.get()); !own)
    return fail("the release does not list its files: " + own.error());
  if (auto runs = check_runs_here(root.get(), *required); !runs) return fail(runs.error());
  if (check) {
    if (auto passed = check(*fresh); !passed) return fail(passed.error());
  }
  // Every file of the new tree on disk before it becomes the installation.
  if (syncfs(root.get()) != 0) return fail(system_error("sync " + fresh->string()));

  // The earlier tree is locked before the swap, for as long as it is kept.
  FileDescriptor earlier(open(installation.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!earlier.valid()) return fail(system_error("open " + installation.string()));
  if (flock(earlier.get(), LOCK_EX | LOCK_NB) != 0)
    return fail(system_error("lock " + installation.string()));
  // Another program may have written into the installation since it was first judged.
  if (auto installable = check_installable(installation); !installable) return fail(installable.error());
  auto kept = exchange(*fresh, installation);
  if (!kept) return fail(kept.error());
  sync_directory(installation.parent_path());
  return KeptInstallation{installation, std::move(*kept), std::move(earlier)};
}

Result<void> put_back(KeptInstallation& kept) {
  auto replacement = exchange(kept.kept, kept.installation);
  if (!replacement) return Error{replacement.error()};
  sync_directory(kept.installation.parent_path());
  (void)remove_tree(*replacement);
  kept.lock = FileDescriptor();
  return {};
}

void discard(KeptInstallation& kept) {
  (void)remove_tree(kept.kept);
  kept.lock = FileDescriptor();
}

void remove_leftovers(const std::filesystem::path& installation) {
  const std::filesystem::path beside = installation.parent_path();
  std::error_code error;
  std::filesystem::directory_iterator entries(beside, error);
  if (error) return;
  for (const auto& entry : entries) {
    const std::string name = entry.path().filename().string();
    if (!is_leftover_name(installation, name)) continue;
    FileDescriptor tree(open(entry.path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status;
    if (!tree.valid() || fstat(tree.get(), &status) != 0 || status.st_uid != geteuid()) continue;
    // An install at work holds its tree locked.
    if (flock(tree.get(), LOCK_EX | LOCK_NB) != 0) continue;
    (void)remove_tree(entry.path());
  }
}

}  // namespace quillo
