#pragma once
// Paths below a directory held open: split into components, and opened without following any link.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/file_descriptor.h"
#include "support/result.h"

namespace quillo {

// The components of a relative path; "" and "." components vanish. None for an absolute path or a "..".
std::optional<std::vector<std::string>> relative_components(std::string_view path);

// The components joined with "/"; "." for none.
std::string joined(std::span<const std::string> parts);

// Opens `parts` below the directory `root` with `flags`, refusing a symbolic link anywhere on the way.
Result<FileDescriptor> open_beneath(int root, std::span<const std::string> parts, int flags);

}  // namespace quillo
