#include "main/core_commands.h"

#include "bar/bar.h"
#include "config/package.h"
#include "main/main_window.h"
#include "notify/notify.h"
#include "outbox/outbox.h"
#include "quillo_config.h"
#include "state/state.h"
#include "tray/tray.h"
#include "update/parked_update.h"

namespace quillo {
namespace {

IpcAnswer set_ui(App& app, const Json& args) {
  auto incoming = arg(args, "ui", "set_ui", ui_from_json);
  if (!incoming) return Error{incoming.error()};
  const bool was_signed_in = ui_snapshot(*app.state).signed_in;
  const Ui cleaned = store_ui(app, std::move(incoming).value());

  // Also when nothing changed: the tray and the bar follow the web app's latest word.
  relabel_tray(app, cleaned);
  refresh_tray_status(app);
  if (app.platform.window_exists(kBarWindow)) {
    apply_theme(app, kBarWindow, cleaned);
    app.platform.emit("ui", ui_to_value(ui_with_all_texts(cleaned)));
  }
  if (!was_signed_in && cleaned.signed_in) make_outbox_due_now(app);
  return Json(nullptr);
}

IpcAnswer boot_state(App& app, const Json&) {
  return Json{{"ui", ui_to_value(ui_snapshot(*app.state))}, {"url", default_web_app_url()}};
}

IpcAnswer desktop_info(App& app, const Json&) {
  const auto update_ready = parked_update_version(app);
  return Json{{"platform", "linux"},
              {"updateReady", update_ready ? Json(*update_ready) : Json(nullptr)},
              {"version", to_string(config::package_version())}};
}

IpcAnswer web_ready(App& app, const Json&) {
  app.state->page_ready.exchange(true);
  make_outbox_due_now(app);
  hand_over_parked_response(app);
  return Json(nullptr);
}

IpcAnswer show_main(App& app, const Json&) {
  show_main_window(app);
  return Json(nullptr);
}

IpcAnswer open_external(App& app, const Json& args) {
  auto url = arg(args, "url", "open_external", decode_string);
  if (!url) return Error{url.error()};
  if (!is_external_scheme(*url)) return Json(false);
  return Json(app.platform.open_url(*url));
}

bool autostart_on(App& app) {
  const auto enabled = app.platform.autostart_enabled();
  return enabled && *enabled;
}

IpcAnswer get_autostart(App& app, const Json&) {
  return Json(autostart_on(app));
}

IpcAnswer set_autostart(App& app, const Json& args) {
  auto enabled = arg(args, "enabled", "set_autostart", decode_bool);
  if (!enabled) return Error{enabled.error()};
  if (!app.platform.set_autostart(*enabled)) return Json(false);
  return Json(autostart_on(app) == *enabled);
}

}  // namespace

std::vector<Command> core_commands() {
  return {
      {"set_ui", set_ui},
      {"boot_state", boot_state},
      {"desktop_info", desktop_info},
      {"web_ready", web_ready},
      {"show_main", show_main},
      {"open_external", open_external},
      {"get_autostart", get_autostart},
      {"set_autostart", set_autostart},
  };
}

}  // namespace quillo
