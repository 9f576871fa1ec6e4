/*
 * Setters keep panel attributes in memory, while showing, hiding, visibility checks and mouse
 * pass-through go to the platform by window label. convert_to_panel creates the store on first use
 * and keeps one panel per label.
 */
#include "panel/panel.h"

namespace quillo {

Result<void> Panel::add_style_bits(uint64_t bits) {
  style_mask_ |= bits;
  // The flag is recomputed from the whole mask, so it follows the 0x80 bit whenever other bits are
  // added; bits are never cleared here.
  prevents_activation_ = (style_mask_ & kNonActivatingPanelBit) != 0;
  return {};
}

bool Panel::set_ignores_mouse_events(Platform& platform, bool ignore) {
  ignores_mouse_events_ = ignore;
  return platform.set_ignore_mouse(label_, ignore);
}

bool Panel::hide(Platform& platform) const {
  return platform.hide_window(label_);
}

bool Panel::is_visible(const Platform& platform) const {
  return platform.is_window_visible(label_);
}

bool Panel::show_and_make_key(Platform& platform) const {
  return platform.show_and_focus_panel(label_);
}

bool Panel::order_front(Platform& platform, std::function<void()> drawn) const {
  return platform.show_panel_inactive(label_, std::move(drawn));
}

void Panel::deliver(PanelMessage message) {
  // The delegate pointer is copied first, which keeps the delegate alive for the call even if a
  // handler replaces it.
  if (auto events = delegate_) events->receive(message, PanelEvent{label_});
}

Result<std::shared_ptr<Panel>> convert_to_panel(App& app, std::string_view label, PanelClass panel_class) {
  if (!app.platform.window_exists(label))
    return make_error("Failed to get window: no window labelled " + std::string(label));
  if (!app.panels) app.panels = std::make_shared<PanelStore>();
  auto panel = std::make_shared<Panel>(std::string(label), panel_class);
  // is_floating_panel also requires the class to allow floating.
  panel->set_floating_panel(true);
  app.panels->panels.insert_or_assign(std::string(label), panel);
  return panel;
}

std::shared_ptr<Panel> find_panel(App& app, std::string_view label) {
  if (!app.panels) return nullptr;
  const auto it = app.panels->panels.find(label);
  return it == app.panels->panels.end() ? nullptr : it->second;
}

}  // namespace quillo
