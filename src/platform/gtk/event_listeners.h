#pragma once
// Which window's page listens for which event. Kept on the main thread; a window's entries go when it
// commits a new page, since the page that listened is gone.

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quillo::gtk {

class EventListeners {
 public:
  void listen(std::string_view window, std::string_view event);
  void unlisten(std::string_view window, std::string_view event);
  void forget(std::string_view window);
  bool listens(std::string_view window, std::string_view event) const;
  // The windows whose page listens for `event`, in label order.
  std::vector<std::string> windows_listening(std::string_view event) const;

 private:
  std::map<std::string, std::set<std::string, std::less<>>, std::less<>> events_by_window_;
};

}  // namespace quillo::gtk
