#pragma once
// Whether a file is a program this machine can start: what a release's executable must be before it replaces
// a working one.

#include <span>
#include <string>

#include "support/result.h"

namespace quillo {

// The file `parts` below the directory `root` (no link on the way or at the end) is a regular file its owner
// may execute, and an ELF executable of the running build's class, byte order and machine.
Result<void> check_runs_here(int root, std::span<const std::string> parts);

}  // namespace quillo
