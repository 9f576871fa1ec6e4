#pragma once
// An installation lists its own files (`cmake --install` writes the list, and a release archive carries it):
// only a directory that holds exactly those files is Quillo's to replace.

#include <cstddef>
#include <string_view>

#include "support/result.h"

namespace quillo {

// The list, relative to the installation: one relative path per line, every file and link installed.
inline constexpr std::string_view kInstalledFilesList = "share/quillo/installed-files";
// What an installation may hold, entries of every kind together: a real one holds a handful.
inline constexpr size_t kMaxInstalledEntries = 10'000;

// The directory `root` holds the files its list names (and the list itself), the directories they need, and
// nothing else; nothing is followed through a link.
Result<void> check_holds_only_listed_files(int root);

}  // namespace quillo
