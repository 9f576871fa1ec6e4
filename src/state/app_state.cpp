#include <system_error>

#include "quillo_config.h"
#include "state/state.h"
#include "support/durable_file.h"
#include "support/keep_aside.h"
#include "support/regular_file.h"

namespace quillo {
namespace {

// Far above anything the cleaning rules let the web app store.
constexpr size_t kMaxUiFileBytes = 16 * 1024 * 1024;

}  // namespace

Ui load_ui(App& app) {
  const auto path = ui_json_path(app);
  if (!path) return Ui{};
  const FileRead read = read_regular_file(*path, kMaxUiFileBytes, Symlinks::follow);
  if (read.problem) {
    // What cannot be read as a file would also stop every later write (a directory cannot be replaced).
    if (read.problem->kind != FileReadProblem::Kind::missing) (void)keep_aside(*path);
    return Ui{};
  }
  auto ui = ui_from_text(read.bytes);
  if (!ui) return Ui{};
  return clean_ui(std::move(ui).value());
}

namespace {

// Through a temporary file and a rename: a crash leaves the old settings or the new, never a torn file.
void write_ui_json(App& app, const Ui& ui) {
  const auto path = ui_json_path(app);
  if (!path) return;
  (void)save_file_atomically(*path, ui_to_json_string(ui));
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
