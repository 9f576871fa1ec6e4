#include "platform/gtk/event_listeners.h"

namespace quillo::gtk {

void EventListeners::listen(std::string_view window, std::string_view event) {
  auto it = events_by_window_.find(window);
  if (it == events_by_window_.end())
    it = events_by_window_.emplace(std::string(window), std::set<std::string, std::less<>>{}).first;
  it->second.emplace(event);
}

void EventListeners::unlisten(std::string_view window, std::string_view event) {
  const auto it = events_by_window_.find(window);
  if (it == events_by_window_.end()) return;
  if (const auto entry = it->second.find(event); entry != it->second.end()) it->second.erase(entry);
  if (it->second.empty()) events_by_window_.erase(it);
}

void EventListeners::forget(std::string_view window) {
  if (const auto it = events_by_window_.find(window); it != events_by_window_.end())
    events_by_window_.erase(it);
}

bool EventListeners::listens(std::string_view window, std::string_view event) const {
  const auto it = events_by_window_.find(window);
  return it != events_by_window_.end() && it->second.find(event) != it->second.end();
}

std::vector<std::string> EventListeners::windows_listening(std::string_view event) const {
  std::vector<std::string> windows;
  for (const auto& [window, events] : events_by_window_)
    if (events.find(event) != events.end()) windows.push_back(window);
  return windows;
}

}  // namespace quillo::gtk
