#pragma once
// Release archives: a gzip-compressed tar whose entries all lie under one top-level directory. Unpacking
// drops that directory; only plain files, directories and symbolic links that stay inside are accepted, and
// one bad entry refuses the whole archive.

#include <cstdint>
#include <filesystem>
#include <span>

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

// Replaces the directory `installation` with the archive's top-level directory: unpacked into a fresh sibling
// first, checked (it lists its own files, and `required_file`, relative, is an executable this machine
// runs), flushed to disk, then swapped in atomically and the old tree removed. Refused when
// `installation` is not installable. On failure `installation` is left as it was.
Result<void> replace_installation(std::span<const uint8_t> archive, const std::filesystem::path& installation,
                                  const std::filesystem::path& required_file);

// Removes the trees that installs into `installation` left beside it (a killed install, an old tree not
// removed in full): only directories of this user with exactly the names installs give them, and none that an
// install is working in.
void remove_leftovers(const std::filesystem::path& installation);

}  // namespace quillo
