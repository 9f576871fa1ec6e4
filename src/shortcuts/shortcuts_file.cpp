#include <system_error>

#include "shortcuts/shortcuts.h"
#include "support/durable_file.h"
#include "support/json_write.h"
#include "support/regular_file.h"

namespace quillo {
namespace {
// Three accelerators of at most 64 bytes each: a larger file is not one Quillo wrote.
constexpr size_t kMaxShortcutsFileBytes = 64 * 1024;
}  // namespace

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
  // Read only as a bounded regular file, like every state file; whatever cannot be read loads nothing.
  const FileRead read = read_regular_file(*state->path, kMaxShortcutsFileBytes, Symlinks::follow);
  if (!read.ok()) return state;
  if (auto custom = shortcuts_from_json_text(read.bytes)) state->custom = std::move(*custom);
  return state;
}

void save_shortcuts_file(const ShortcutState& state) {
  if (!state.path) return;
  // Replaced whole through a synced temporary file, so a crash never leaves a torn or empty file.
  (void)save_file_atomically(*state.path, shortcuts_to_json_text(state.custom));
}

}  // namespace quillo
