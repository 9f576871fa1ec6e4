#pragma once
// Files that survive a crash or power loss at any instant: the old content or the new, never a torn one.

#include <filesystem>
#include <span>
#include <string_view>

#include "support/result.h"

namespace quillo {

// Writes `bytes` to `path` (created or truncated) and flushes them to the disk, then flushes the directory
// entry. A crash during the write can leave a partial file: use it for files no record names yet.
Result<void> write_file_synced(const std::filesystem::path& path, std::span<const char> bytes);

enum class NewFile { written, name_taken, failed };
// As write_file_synced, but only when no file of that name exists yet: an existing file is never touched.
// On a failure after the file was created, the partial file is removed again.
NewFile write_new_file_synced(const std::filesystem::path& path, std::span<const char> bytes);

// Replaces `path` by writing `temporary` first and renaming it over `path`.
Result<void> replace_file_atomically(const std::filesystem::path& path,
                                     const std::filesystem::path& temporary, std::string_view content);
// Replaces `path` whole through "<path>.tmp", creating its missing parent directories first: what every state
// file is saved with.
Result<void> save_file_atomically(const std::filesystem::path& path, std::string_view content);
// Flushes a directory's entries (renames, new files) to the disk.
Result<void> sync_directory(const std::filesystem::path& directory);

}  // namespace quillo
