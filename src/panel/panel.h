#pragma once
// Floating panels made from the windows `bar` and `toast`, kept per window label. The desktop side gives the
// window its floating, non-activating behaviour from its WindowKind; the panel keeps the class answers,
// level, style bits and collection behaviour as attributes, carries the window delegate and performs the
// panel operations through the platform. Panels are only touched on the main thread.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "app/app.h"
#include "panel/panel_events.h"

namespace quillo {

struct PanelClass {
  std::string_view name;
  bool can_become_key_window;
  bool is_floating_panel;
};

inline constexpr PanelClass kBarPanelClass{"BarPanel", true, true};
inline constexpr PanelClass kToastPanelClass{"ToastPanel", false, true};

inline constexpr int64_t kPanelLevel = 4;
inline constexpr uint64_t kNonActivatingPanelBit = 0x80;
inline constexpr uint64_t kJoinAllSpacesFullScreenAuxiliary = 0x101;

class Panel {
 public:
  Panel(std::string label, PanelClass panel_class) : label_(std::move(label)), class_(panel_class) {}

  const std::string& label() const { return label_; }
  const PanelClass& panel_class() const { return class_; }
  bool can_become_key_window() const { return class_.can_become_key_window; }
  bool is_floating_panel() const { return class_.is_floating_panel && floating_; }
  int64_t level() const { return level_; }
  uint64_t style_mask() const { return style_mask_; }
  bool prevents_activation() const { return prevents_activation_; }
  uint64_t collection_behavior() const { return collection_behavior_; }
  bool ignores_mouse_events() const { return ignores_mouse_events_; }
  const std::shared_ptr<BarPanelEvents>& delegate() const { return delegate_; }

  void set_floating_panel(bool floating) { floating_ = floating; }
  void set_level(int64_t level) { level_ = level; }
  Result<void> add_style_bits(uint64_t bits);
  void set_collection_behavior(uint64_t behavior) { collection_behavior_ = behavior; }
  void set_delegate(std::shared_ptr<BarPanelEvents> delegate) { delegate_ = std::move(delegate); }
  bool set_ignores_mouse_events(Platform& platform, bool ignore);

  // The panel operations, carried out by the platform.
  bool hide(Platform& platform) const;
  bool is_visible(const Platform& platform) const;
  bool show_and_make_key(Platform& platform) const;
  // Orders the panel front without activating it; `drawn` runs once its page shows on it.
  bool order_front(Platform& platform, std::function<void()> drawn) const;

  // A window message for this panel: handed to the delegate, which runs the matching slot.
  void deliver(PanelMessage message);

 private:
  std::string label_;
  PanelClass class_;
  bool floating_ = false;
  int64_t level_ = 0;
  uint64_t style_mask_ = 0;
  bool prevents_activation_ = false;
  uint64_t collection_behavior_ = 0;
  bool ignores_mouse_events_ = false;
  std::shared_ptr<BarPanelEvents> delegate_;
};

// The panel facility's store: one panel per window label.
struct PanelStore {
  std::map<std::string, std::shared_ptr<Panel>, std::less<>> panels;
};

// Turns window `label` into a panel of `panel_class` and stores it (replacing a panel under that label).
// Fails with the cause when the window does not exist.
Result<std::shared_ptr<Panel>> convert_to_panel(App& app, std::string_view label, PanelClass panel_class);
// The panel stored under `label`, or none.
std::shared_ptr<Panel> find_panel(App& app, std::string_view label);

}  // namespace quillo
