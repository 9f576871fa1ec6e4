#pragma once
// Bounded waits for the asynchronous commands: the blocking work runs on a thread of its own, so a wait
// that runs out leaves it behind instead of holding anyone.

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <system_error>
#include <thread>

namespace quillo {

// Runs `work` on its own thread and waits at most `timeout` for its value. `fallback` when the time runs
// out or no thread could be started; a value that comes later is dropped.
template <class T>
T call_with_deadline(std::function<T()> work, std::chrono::milliseconds timeout, T fallback) {
  auto promise = std::make_shared<std::promise<T>>();
  auto value = promise->get_future();
  try {
    std::thread([promise, work = std::move(work)] { promise->set_value(work()); }).detach();
  } catch (const std::system_error&) {
    return fallback;
  }
  if (value.wait_for(timeout) != std::future_status::ready) return fallback;
  return value.get();
}

}  // namespace quillo
