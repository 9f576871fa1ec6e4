#pragma once
// The window delegate of the capture bar (`BarPanelEvents`): five handler slots, one per window message.

#include <array>
#include <functional>
#include <optional>
#include <string>

namespace quillo {

enum class PanelMessage : size_t {
  window_did_resign_key = 0,
  mouse_entered,
  mouse_exited,
  mouse_moved,
  cursor_update,
};
inline constexpr size_t kPanelMessageCount = 5;

// The message's argument: the window it is about.
struct PanelEvent {
  std::string label;
};

using PanelEventHandler = std::function<void(const PanelEvent&)>;

class BarPanelEvents {
 public:
  void set_handler(PanelMessage message, PanelEventHandler handler);
  // Runs the slot's handler, if any. The slot is empty while the handler runs, so a re-entrant message finds
  // nothing to run; afterwards the handler is put back, replacing anything stored meanwhile.
  void receive(PanelMessage message, const PanelEvent& event);
  bool has_handler(PanelMessage message) const;

 private:
  std::array<std::optional<PanelEventHandler>, kPanelMessageCount> slots_;
};

}  // namespace quillo
