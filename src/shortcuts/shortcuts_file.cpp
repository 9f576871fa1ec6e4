#include <fstream>
#include <iterator>
#include <system_error>

#include "shortcuts/shortcuts.h"
#include "support/durable_file.h"
#include "support/json_write.h"

namespace quillo {

std::optional<std::map<ShortcutAction, std::string>> shortcuts_from_json_text(std::string_view text) {
  // A later duplicate member replaces an earlier one, as the file format allows.
  const Json parsed = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_object()) return std::nullopt;
  std::map<ShortcutAction, std::string> custom;
  for (const auto& [name, value] : parsed.items()) {
    if (!value.is_string()) return std::nullopt;
    const auto action = shortcut_action_from_name(name);
    const auto& accelerator = value.get_ref<const std::string&>();
    if (action && parse_accelerator(accelerator)) custom[*action] = accelerator;
  }
  return custom;
}

std::string shortcuts_to_json_text(const std::map<ShortcutAction, std::string>& custom) {
  std::string out = "{";
  for (const auto& [action, accelerator] : custom) {
    if (out.size() > 1) out += ',';
    append_json_string(out, shortcut_action_name(action));
    out += ':';
    append_json_string(out, accelerator);
  }
  return out + "}";
}

std::shared_ptr<ShortcutState> load_shortcuts(App& app) {
  auto state = std::make_shared<ShortcutState>();
  if (const auto dir = app.platform.app_data_dir()) state->path = *dir / "shortcuts.json";
  if (!state->path) return state;
  std::ifstream file(*state->path, std::ios::binary);
  if (!file) return state;
  const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (file.bad()) return state;
  if (auto custom = shortcuts_from_json_text(text)) state->custom = std::move(*custom);
  return state;
}

void save_shortcuts_file(const ShortcutState& state) {
  if (!state.path) return;
  std::error_code ignored;
  std::filesystem::create_directories(state.path->parent_path(), ignored);
  // Replaced whole through a synced temporary file, so a crash never leaves a torn or empty file.
  auto temporary = *state.path;
  temporary += ".tmp";
  (void)replace_file_atomically(*state.path, temporary, shortcuts_to_json_text(state.custom));
}

}  // namespace quillo
