#pragma once
// Removing a directory tree of any depth: no link is followed, and a few descriptors are held whatever the
// depth, so that a deep tree is removed under a low limit of open files.

#include <filesystem>

#include "support/result.h"

namespace quillo {

// Removes `path`: a file or a link (never followed), or a directory with everything below it. Nothing there
// is no failure. A directory that moves away while it is being emptied is left where it went. Answers the
// first failure; what was removed by then stays removed.
Result<void> remove_tree(const std::filesystem::path& path);

}  // namespace quillo
