#include "shortcuts/shortcuts.h"

namespace quillo {
namespace {

Json refusal(std::string_view reason) {
  return Json{{"ok", false}, {"reason", reason}};
}

IpcAnswer set_shortcut(App& app, const Json& args) {
  auto name = arg(args, "action", "set_shortcut", decode_string);
  if (!name) return Error{name.error()};
  auto accelerator = arg(args, "accelerator", "set_shortcut", decode_string);
  if (!accelerator) return Error{accelerator.error()};

  const auto action = shortcut_action_from_name(*name);
  if (!action || !app.shortcuts) return refusal("invalid");
  ShortcutState& state = *app.shortcuts;
  std::optional<std::string> previous;
  {
    std::lock_guard lock(state.mutex);
    const auto wanted = parse_accelerator(*accelerator);
    if (!wanted) return refusal("invalid");
    for (const ShortcutAction other : kShortcutActions)
      if (other != *action && parse_accelerator(shortcut_accelerator(state, other)) == wanted)
        return refusal("duplicate");
    if (const auto entry = state.custom.find(*action); entry != state.custom.end()) previous = entry->second;
    state.custom[*action] = *accelerator;
    state.suspended = false;
  }
  register_shortcuts(app);
  {
    std::lock_guard lock(state.mutex);
    if (const auto registered = state.registered.find(*action);
        registered != state.registered.end() && registered->second) {
      save_shortcuts_file(state);
      return Json{{"ok", true}};
    }
    if (previous) {
      state.custom[*action] = *previous;
    } else {
      state.custom.erase(*action);
    }
  }
  register_shortcuts(app);
  return refusal("taken");
}

IpcAnswer reset_shortcuts(App& app, const Json&) {
  if (app.shortcuts) {
    std::lock_guard lock(app.shortcuts->mutex);
    app.shortcuts->custom.clear();
    app.shortcuts->suspended = false;
    save_shortcuts_file(*app.shortcuts);
  }
  register_shortcuts(app);
  return list_shortcuts(app);
}

IpcAnswer suspend_shortcuts(App& app, const Json& args) {
  auto suspended = arg(args, "suspended", "suspend_shortcuts", decode_bool);
  if (!suspended) return Error{suspended.error()};
  if (app.shortcuts) {
    std::lock_guard lock(app.shortcuts->mutex);
    app.shortcuts->suspended = *suspended;
  }
  register_shortcuts(app);
  return Json(nullptr);
}

}  // namespace

std::vector<Command> shortcut_commands() {
  return {
      {"get_shortcuts", [](App& app, const Json&) -> IpcAnswer { return list_shortcuts(app); }},
      {"set_shortcut", set_shortcut},
      {"reset_shortcuts", reset_shortcuts},
      {"suspend_shortcuts", suspend_shortcuts},
  };
}

}  // namespace quillo
