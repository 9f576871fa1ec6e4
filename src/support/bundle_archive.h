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

// Unpacks into `destination`, an existing empty directory. On failure its content is unspecified.
Result<void> unpack_bundle_archive(std::span<const uint8_t> archive,
                                   const std::filesystem::path& destination);

// Replaces the directory `installation` with the archive's top-level directory: unpacked into a fresh sibling
// first, then swapped in atomically and the old tree removed. `required_file` (relative) must be a regular
// file of the new tree. On failure `installation` is left as it was.
Result<void> replace_installation(std::span<const uint8_t> archive, const std::filesystem::path& installation,
                                  const std::filesystem::path& required_file);

}  // namespace quillo
