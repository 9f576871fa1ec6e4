#pragma once
// Release archives: a gzip-compressed tar whose entries all lie under one top-level directory. Unpacking
// drops that directory; only plain files, directories and symbolic links that stay inside are accepted, and
// one bad entry refuses the whole archive.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

#include "support/file_descriptor.h"
#include "support/result.h"

namespace quillo {

// What unpacked content may add up to: a bound for archives that expand far beyond their size.
inline constexpr uint64_t kMaxUnpackedBytes = 1024ull * 1024 * 1024;

// Unpacks into `destination`, an existing empty directory: at most kMaxInstalledEntries entries, every link
// judged once the whole tree is in place. On failure its content is unspecified. Nothing is flushed to disk.
Result<void> unpack_bundle_archive(std::span<const uint8_t> archive,
                                   const std::filesystem::path& destination);

// Whether `installation` may be replaced: a directory that holds Quillo's listed files and nothing else, and
// that the user may replace.
Result<void> check_installable(const std::filesystem::path& installation);

// What a release must pass once it is unpacked, before it may be swapped in: `fresh` is the unpacked tree.
using ReleaseCheck = std::function<Result<void>(const std::filesystem::path& fresh)>;

// The installation an update replaced, kept beside the new one under the name of an update's tree until the
// new version has started, so that it can be put back. Locked meanwhile, so that no clean-up removes it: the
// lock's descriptor closes on exec, and the clean-up of the started version then removes the tree.
struct KeptInstallation {
  std::filesystem::path installation;
  std::filesystem::path kept;  // the earlier tree
  FileDescriptor lock;
};

// Replaces the directory `installation` with the archive's top-level directory: unpacked into a fresh sibling
// first, checked (it lists its own files, `required_file`, relative, is an executable this machine runs, and
// it passes `check`), flushed to disk, then, once `installation` is judged installable again, swapped in
// atomically. Refused when `installation` is not installable. On failure `installation` is left as it was.
Result<KeptInstallation> replace_installation(std::span<const uint8_t> archive,
                                              const std::filesystem::path& installation,
                                              const std::filesystem::path& required_file,
                                              const ReleaseCheck& check = {});

// Swaps the kept tree back in and removes the one that replaced it.
Result<void> put_back(KeptInstallation& kept);

// Removes the kept tree: the new installation stays.
void discard(KeptInstallation& kept);

// Removes the trees that installs into `installation` left beside it (a killed install, an old tree not
// removed in full): only directories of this user with exactly the names installs give them, and none that an
// install is working in.
void remove_leftovers(const std::filesystem::path& installation);

}  // namespace quillo
