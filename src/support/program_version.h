#pragma once
// Asking a program for its version before trusting it: it is run with "--version" alone, started clean (no
// environment, standard input from the null device, error output discarded, in "/", no descriptor of ours,
// a process group of its own) and given a deadline. Whatever of its group still runs at the end is killed,
// and the program is reaped in every case.

#include <chrono>
#include <filesystem>
#include <string>

#include "support/result.h"

namespace quillo {

// More than a version line: refused unread.
inline constexpr size_t kMaxVersionAnswerBytes = 256;

// The one line the program printed (without its line break), when it ended with status 0 within `deadline`.
// The failure says what it did instead, without naming the program.
Result<std::string> ask_program_version(const std::filesystem::path& program,
                                        std::chrono::milliseconds deadline);

}  // namespace quillo
