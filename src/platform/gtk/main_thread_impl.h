#pragma once
// Template part of main_thread.h.

#include <future>
#include <memory>

namespace quillo::gtk {

template <class T>
std::optional<T> ask_main(std::function<std::optional<T>()> query, std::chrono::milliseconds limit) {
  if (on_main_thread()) return query();
  auto answer = std::make_shared<std::promise<std::optional<T>>>();
  auto future = answer->get_future();
  run_on_main([answer, query = std::move(query)] { answer->set_value(query()); });
  if (future.wait_for(limit) != std::future_status::ready) return std::nullopt;
  return future.get();
}

}  // namespace quillo::gtk
