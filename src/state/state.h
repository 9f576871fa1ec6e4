#pragma once
// Building the shared state and reaching the web app's UI settings and texts.

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/app.h"
#include "state/app_state.h"
#include "state/ui.h"

namespace quillo {

// The stored Ui from "ui.json", cleaned; the default Ui when there is none to read.
Ui load_ui(App& app);
std::optional<std::filesystem::path> ui_json_path(App& app);

// A copy of the stored Ui, taken under its lock.
Ui ui_snapshot(AppState& state);
Ui clean_ui(Ui ui);
// Cleans `incoming`; stores it and writes "ui.json" only when it differs from the stored Ui. Answers the
// cleaned Ui.
Ui store_ui(App& app, Ui incoming);

// One entry of the built-in UI text table.
struct UiText {
  std::string_view key;
  std::string_view text;
};
// The 18 built-in texts, in table order.
std::span<const UiText> default_ui_texts();
// The web app's non-blank override, else the built-in text, else "".
std::string ui_text(const Ui& ui, std::string_view key);
Ui ui_with_all_texts(const Ui& ui);

std::string ui_to_json_string(const Ui& ui);
Json ui_to_value(const Ui& ui);
// Reads a Ui by the reading rules (whole value discarded on any error).
Result<Ui> ui_from_json(const Json& value);
Result<Ui> ui_from_text(std::string_view text);

// The web app's home URL: its origin + "/".
std::string default_web_app_url();
void apply_theme(App& app, std::string_view window_label, const Ui& ui);

}  // namespace quillo
