#pragma once
// The GTK main loop's thread: telling it apart and handing work to it.

#include <chrono>
#include <functional>
#include <optional>

namespace quillo::gtk {

// Records the calling thread as the main thread. Called once, before the loop runs.
void adopt_main_thread();
bool on_main_thread();

// Runs `work` at once on the main thread, or queues it there (in call order) from any other thread.
void run_on_main(std::function<void()> work);

// Runs `work` on the main thread and waits for it to finish.
void run_on_main_and_wait(std::function<void()> work);

// Runs `query` on the main thread and answers its result; none when the main thread has not answered within
// `limit` (it may be waiting for the caller).
template <class T>
std::optional<T> ask_main(std::function<std::optional<T>()> query,
                          std::chrono::milliseconds limit = std::chrono::milliseconds(2000));

}  // namespace quillo::gtk

#include "platform/gtk/main_thread_impl.h"
