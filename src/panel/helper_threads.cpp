/*
 * Starts detached threads and keeps an optional shared count of those still running, raised before
 * the start and lowered when the work ends or the start throws.
 */
#include "panel/helper_threads.h"

#include <system_error>
#include <thread>

namespace quillo {

bool spawn_helper_thread(const std::shared_ptr<HelperThreads>& threads, std::function<void()> work) {
  if (threads) threads->running.fetch_add(1);
  try {
    // The lambda holds its own copy of the shared_ptr, so the counter outlives the caller.
    std::thread([threads, work = std::move(work)] {
      work();
      if (threads) threads->running.fetch_sub(1);
    }).detach();
    return true;
  } catch (const std::system_error&) {
    if (threads) threads->running.fetch_sub(1);
    return false;
  }
}

}  // namespace quillo
