/*
 * Keeps one optional handler per panel message, indexed by the enum value, and runs it when that
 * message arrives.
 */
#include "panel/panel_events.h"

namespace quillo {

void BarPanelEvents::set_handler(PanelMessage message, PanelEventHandler handler) {
  slots_[static_cast<size_t>(message)] = std::move(handler);
}

void BarPanelEvents::receive(PanelMessage message, const PanelEvent& event) {
  auto& slot = slots_[static_cast<size_t>(message)];
  std::optional<PanelEventHandler> handler = std::move(slot);
  slot.reset();
  if (!handler) return;
  (*handler)(event);
  slot = std::move(handler);
}

bool BarPanelEvents::has_handler(PanelMessage message) const {
  return slots_[static_cast<size_t>(message)].has_value();
}

}  // namespace quillo
