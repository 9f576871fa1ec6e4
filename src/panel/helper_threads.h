#pragma once
// Short-lived detached threads (the bar's hide, the toast timers), counted so that their end can be awaited.

#include <atomic>
#include <functional>
#include <memory>

namespace quillo {

struct HelperThreads {
  std::atomic<int> running{0};
};

// Starts `work` on a detached thread with the default stack size; false when no thread could be started.
// `threads` (may be null) counts it while it runs.
bool spawn_helper_thread(const std::shared_ptr<HelperThreads>& threads, std::function<void()> work);

}  // namespace quillo
