#pragma once
// The processes this one started. After a re-execution they are still its children, although the new program
// image knows nothing of them: only it can reap them once they end.

#include <sys/types.h>

#include <span>
#include <vector>

namespace quillo {

// This process's children now, of every thread.
std::vector<pid_t> child_processes();

// Waits for each of `children` to end, and reaps it. Blocks until the last has ended.
void reap_children(std::span<const pid_t> children);

}  // namespace quillo
