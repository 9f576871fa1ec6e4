/*
 * Creates and drives the floating capture bar. create_bar builds the hidden window, themes it, and
 * turns it into a non-activating panel whose delegate hides it when it resigns key. show_bar and
 * hide_bar post position_and_show_bar and hide_bar_panel to the main thread, so any thread may
 * call them. A lost keyboard reaches the delegate through on_bar_focus_lost, and the delegate
 * hides the bar from a helper thread.
 */
#include "bar/bar.h"

#include <algorithm>
#include <cmath>

#include "panel/helper_threads.h"
#include "panel/panel.h"
#include "panel/placement.h"
#include "quillo_config.h"
#include "state/state.h"

namespace quillo {
namespace {

WindowSpec bar_window_spec() {
  WindowSpec spec;
  spec.label = std::string(kBarWindow);
  spec.page = "/bar.html";
  spec.title = std::string(config::product_name);
  spec.kind = WindowKind::panel;
  spec.width = kBarWidth;
  spec.height = kBarHeight;
  spec.decorations = false;
  spec.transparent = true;
  spec.resizable = false;
  spec.visible = false;
  spec.always_on_top = true;
  spec.shadow = true;
  return spec;
}

}  // namespace

Result<void> create_bar(App& app) {
  if (auto built = app.platform.create_window(bar_window_spec()); !built) return built;
  // Before any state exists, the bar is themed with default UI values.
  apply_theme(app, kBarWindow, app.state ? ui_snapshot(*app.state) : Ui{});
  auto converted = convert_to_panel(app, kBarWindow, kBarPanelClass);
  if (!converted) return Error{converted.error()};
  Panel& panel = **converted;
  panel.set_level(kPanelLevel);
  (void)panel.add_style_bits(kNonActivatingPanelBit);
  panel.set_collection_behavior(kJoinAllSpacesFullScreenAuxiliary);
  // The helper threads are made lazily here, so that spawn_bar_hide has somewhere to start its
  // thread.
  if (!app.helper_threads) app.helper_threads = std::make_shared<HelperThreads>();
  auto events = std::make_shared<BarPanelEvents>();
  events->set_handler(PanelMessage::window_did_resign_key,
                      [&app](const PanelEvent&) { spawn_bar_hide(app); });
  panel.set_delegate(std::move(events));
  return {};
}

void show_bar(App& app) {
  app.platform.run_on_main_thread([&app] { position_and_show_bar(app); });
}

void hide_bar(App& app) {
  app.platform.run_on_main_thread([&app] { hide_bar_panel(app); });
}

bool bar_is_visible(App& app) {
  return app.platform.window_exists(kBarWindow) && app.platform.is_window_visible(kBarWindow);
}

void position_and_show_bar(App& app) {
  Platform& platform = app.platform;
  if (!platform.window_exists(kBarWindow)) return;
  // The bar moves only when the monitor under the pointer is known; otherwise it keeps its last
  // position.
  if (const auto monitor = pointer_monitor(platform))
    (void)platform.move_window(kBarWindow, bar_spot(*monitor));
  (void)platform.emit("shown", Json(nullptr));
  // "shown" is emitted before the panel is shown and made key.
  if (const auto panel = find_panel(app, kBarWindow)) (void)panel->show_and_make_key(platform);
}

void hide_bar_panel(App& app) {
  const auto panel = find_panel(app, kBarWindow);
  if (panel && panel->is_visible(app.platform)) (void)panel->hide(app.platform);
}

void spawn_bar_hide(App& app) {
  // Without a thread the hide cannot wait for the delegate to return; hiding at once beats a bar left up.
  if (!spawn_helper_thread(app.helper_threads, [&app] { hide_bar(app); })) hide_bar(app);
}

void on_bar_focus_lost(App& app) {
  if (const auto panel = find_panel(app, kBarWindow)) panel->deliver(PanelMessage::window_did_resign_key);
}

double bar_height_for(double requested) {
  if (!std::isfinite(requested)) return kBarHeight;
  // Clamps the height: 50 gives 72, 250 gives 180, and 100 stays 100. NaN or an infinity gives
  // kBarHeight instead.
  return std::min(std::max(requested, 72.0), 180.0);
}

}  // namespace quillo
