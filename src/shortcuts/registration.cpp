#include <future>
#include <iostream>

#include "app/dispatch_channel.h"
#include "app/windows.h"
#include "bar/bar.h"
#include "capture/capture.h"
#include "shortcuts/shortcuts.h"
#include "state/state.h"

namespace quillo {
namespace {

// Registers on the main thread and waits for the outcome; at once when already there.
bool register_on_main_thread(App& app, const Accelerator& accelerator) {
  auto done = std::make_shared<std::promise<bool>>();
  auto outcome = done->get_future();
  app.platform.run_on_main_thread([&platform = app.platform, accelerator, done] {
    done->set_value(platform.global_shortcuts().register_shortcut(accelerator).ok());
  });
  return outcome.get();
}

void run_action(App& app, ShortcutAction action) {
  switch (action) {
    case ShortcutAction::text:
      if (bar_is_visible(app)) {
        hide_bar(app);
      } else {
        show_bar(app);
      }
      break;
    case ShortcutAction::voice:
      toggle_voice(app);
      break;
    case ShortcutAction::screenshot:
      start_screenshot(app);
      break;
  }
}

void log_not_registered(std::string_view accelerator, ShortcutAction action) {
  std::cerr << "[quillo] could not register " << accelerator << " for " << shortcut_action_name(action)
            << '\n';
}

// The facility took a registration anew after a keyboard change: every action with that accelerator is held
// again, or lost until a later change gives it back.
void on_regrab(App& app, const Accelerator& accelerator, bool held) {
  if (!app.shortcuts) return;
  ShortcutState& state = *app.shortcuts;
  std::lock_guard lock(state.mutex);
  for (const ShortcutAction action : kShortcutActions) {
    const std::string text = shortcut_accelerator(state, action);
    if (parse_accelerator(text) != accelerator) continue;
    if (!held) log_not_registered(text, action);
    state.registered[action] = held;
  }
}

std::optional<ShortcutAction> pressed_action(ShortcutState& state, const Accelerator& shortcut) {
  std::lock_guard lock(state.mutex);
  for (const ShortcutAction action : kShortcutActions)
    if (parse_accelerator(shortcut_accelerator(state, action)) == shortcut) return action;
  return std::nullopt;
}

}  // namespace

void register_shortcuts(App& app) {
  if (!app.shortcuts) return;
  ShortcutState& state = *app.shortcuts;
  std::lock_guard lock(state.mutex);
  GlobalShortcuts& facility = app.platform.global_shortcuts();
  facility.set_regrab_handler(
      [&app](const Accelerator& accelerator, bool held) { on_regrab(app, accelerator, held); });
  facility.unregister_all();
  if (state.suspended) return;
  for (const ShortcutAction action : kShortcutActions) {
    const std::string text = shortcut_accelerator(state, action);
    const auto accelerator = parse_accelerator(text);
    const bool registered = accelerator && register_on_main_thread(app, *accelerator);
    if (!registered) log_not_registered(text, action);
    state.registered[action] = registered;
  }
}

Json list_shortcuts(App& app) {
  if (!app.shortcuts) return Json::array();
  ShortcutState& state = *app.shortcuts;
  std::lock_guard lock(state.mutex);
  Json list = Json::array();
  for (const ShortcutAction action : kShortcutActions) {
    const auto registered = state.registered.find(action);
    list.push_back({{"accelerator", shortcut_accelerator(state, action)},
                    {"action", shortcut_action_name(action)},
                    {"default", builtin_accelerator(action)},
                    {"registered", registered != state.registered.end() && registered->second}});
  }
  return list;
}

void on_global_shortcut(App& app, const Accelerator& shortcut, KeyState key_state) {
  if (key_state != KeyState::pressed || !app.shortcuts) return;
  const auto action = pressed_action(*app.shortcuts, shortcut);
  if (!action) return;
  // The bar first: the web app's work on hearing of the press would otherwise race the bar's showing.
  run_action(app, *action);
  if (app.state && app.state->page_ready.load() && app.platform.window_exists(kMainWindow))
    dispatch_to_web_app(app, "hotkey_used", Json{{"action", shortcut_action_name(*action)}});
}

}  // namespace quillo
