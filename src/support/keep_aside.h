#pragma once
// Moving a file that could not be read out of the way, for a person to look at, without ever replacing an
// earlier copy.

#include <filesystem>

#include "support/result.h"

namespace quillo {

// Renames `path` to "<path>.corrupt", or when that name is taken to "<path>.corrupt.1", ".corrupt.2", ...
// Answers the name it took.
Result<std::filesystem::path> keep_aside(const std::filesystem::path& path);

}  // namespace quillo
