#include "shortcuts/shortcuts.h"

namespace quillo {
namespace {

constexpr size_t kMaxAcceleratorBytes = 64;

struct ActionInfo {
  ShortcutAction action;
  std::string_view name;
  std::string_view builtin;
};

constexpr std::array<ActionInfo, 3> kActions{{
    {ShortcutAction::text, "text", "Control+Alt+Space"},
    {ShortcutAction::voice, "voice", "Control+Alt+KeyV"},
    {ShortcutAction::screenshot, "screenshot", "Control+Alt+KeyS"},
}};

const ActionInfo& info(ShortcutAction action) {
  return kActions[static_cast<size_t>(action)];
}

}  // namespace

std::string_view shortcut_action_name(ShortcutAction action) {
  return info(action).name;
}
std::string_view builtin_accelerator(ShortcutAction action) {
  return info(action).builtin;
}

std::optional<ShortcutAction> shortcut_action_from_name(std::string_view name) {
  for (const ActionInfo& entry : kActions)
    if (entry.name == name) return entry.action;
  return std::nullopt;
}

std::string shortcut_accelerator(const ShortcutState& state, ShortcutAction action) {
  const auto custom = state.custom.find(action);
  return custom != state.custom.end() ? custom->second : std::string(builtin_accelerator(action));
}

std::optional<Accelerator> parse_accelerator(std::string_view text) {
  if (text.size() > kMaxAcceleratorBytes) return std::nullopt;
  auto parsed = parse_accelerator_text(text);
  if (!parsed || (parsed->modifiers & (kOption | kControl | kCommand)) == 0) return std::nullopt;
  return parsed;
}

}  // namespace quillo
