#pragma once
// The three global shortcuts: their accelerators, `shortcuts.json`, registration, presses and commands.

#include <array>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/command.h"

namespace quillo {

// The order of every registration, listing and matching pass.
enum class ShortcutAction : uint8_t { text, voice, screenshot };
inline constexpr std::array<ShortcutAction, 3> kShortcutActions{ShortcutAction::text, ShortcutAction::voice,
                                                                ShortcutAction::screenshot};

std::string_view shortcut_action_name(ShortcutAction action);
// Exact names only ("text", not "Text").
std::optional<ShortcutAction> shortcut_action_from_name(std::string_view name);
std::string_view builtin_accelerator(ShortcutAction action);

struct ShortcutState {
  std::mutex mutex;                              // guards everything below
  std::optional<std::filesystem::path> path;     // of shortcuts.json; none: neither read nor written
  std::map<ShortcutAction, std::string> custom;  // as the user gave them
  std::map<ShortcutAction, bool> registered;     // outcome of the last registration
  bool suspended = false;                        // never saved
};

// The custom accelerator, else the built-in one. Called with the lock held.
std::string shortcut_accelerator(const ShortcutState& state, ShortcutAction action);
// The accelerator rule: at most 64 bytes, parsed by the facility, and at least one of Option, Control and
// Command among its modifiers.
std::optional<Accelerator> parse_accelerator(std::string_view text);

// The usable entries of a shortcuts.json text; none when the text is not a JSON object of strings.
std::optional<std::map<ShortcutAction, std::string>> shortcuts_from_json_text(std::string_view text);
std::string shortcuts_to_json_text(const std::map<ShortcutAction, std::string>& custom);
// Reads shortcuts.json from the data directory; a file that cannot be used gives no entries.
std::shared_ptr<ShortcutState> load_shortcuts(App& app);
// Writes `custom` to shortcuts.json. Called with the lock held; failures are ignored.
void save_shortcuts_file(const ShortcutState& state);

// Unregisters everything, then (unless suspended) registers the three actions and records the outcomes.
void register_shortcuts(App& app);
// [{"accelerator","action","default","registered"}, ...] in action order.
Json list_shortcuts(App& app);
// The facility's handler (main thread).
void on_global_shortcut(App& app, const Accelerator& shortcut, KeyState state);

// Commands `get_shortcuts`, `set_shortcut`, `reset_shortcuts`, `suspend_shortcuts`.
std::vector<Command> shortcut_commands();

}  // namespace quillo
