#pragma once
// Directories an earlier run left behind in the temporary directory when it ended without removing them.

#include <sys/types.h>

#include <filesystem>
#include <string_view>

namespace quillo {

// Removes, with everything in them, the entries of `root` whose name begins with `prefix` and that are
// directories owned by `owner`. Nothing else is touched: links are never followed (a link named so stays;
// a link inside is removed, not its target), and another user's directory stays. Failures are skipped.
void remove_left_over_dirs(const std::filesystem::path& root, std::string_view prefix, uid_t owner);

}  // namespace quillo
