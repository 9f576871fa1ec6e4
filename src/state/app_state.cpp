#include <fstream>
#include <iterator>
#include <system_error>

#include "quillo_config.h"
#include "state/state.h"

namespace quillo {
namespace {

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return content;
}

}  // namespace

Ui load_ui(App& app) {
  const auto path = ui_json_path(app);
  if (!path) return Ui{};
  const auto content = read_whole_file(*path);
  if (!content) return Ui{};
  auto ui = ui_from_text(*content);
  if (!ui) return Ui{};
  return clean_ui(std::move(ui).value());
}

namespace {

// Written in place (no temporary file); failures leave whatever the file held.
void write_ui_json(App& app, const Ui& ui) {
  const auto path = ui_json_path(app);
  if (!path) return;
  std::error_code error;
  std::filesystem::create_directories(path->parent_path(), error);
  if (error) return;
  std::ofstream out(*path, std::ios::binary | std::ios::trunc);
  out << ui_to_json_string(ui);
}

}  // namespace

std::optional<std::filesystem::path> ui_json_path(App& app) {
  const auto dir = app.platform.app_data_dir();
  if (!dir) return std::nullopt;
  return *dir / "ui.json";
}

Ui ui_snapshot(AppState& state) {
  return *state.ui.lock();
}

Ui store_ui(App& app, Ui incoming) {
  Ui cleaned = clean_ui(std::move(incoming));
  {
    auto stored = app.state->ui.lock();
    if (*stored == cleaned) return cleaned;
    *stored = cleaned;
  }
  write_ui_json(app, cleaned);
  return cleaned;
}

std::string default_web_app_url() {
  return std::string(config::web_app_origin) + "/";
}

void apply_theme(App& app, std::string_view window_label, const Ui& ui) {
  std::optional<std::string> theme;
  if (ui.theme == "light" || ui.theme == "dark") theme = ui.theme;
  app.platform.set_theme(window_label, std::move(theme));
}

}  // namespace quillo
