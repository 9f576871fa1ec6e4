#include "main/setup.h"

#include <thread>

#include "bar/bar.h"
#include "capture/capture.h"
#include "config/permissions.h"
#include "main/invoke_handler.h"
#include "main/main_window.h"
#include "main/tray_menu.h"
#include "notify/notify.h"
#include "outbox/outbox.h"
#include "quillo_config.h"
#include "shortcuts/shortcuts.h"
#include "state/state.h"
#include "toast/toast.h"
#include "tray/tray.h"
#include "update/parked_update.h"
#include "update/program_release_fetcher.h"
#include "update/update_check.h"

namespace quillo {
namespace {

WindowSpec main_window_spec() {
  WindowSpec spec;
  spec.label = std::string(kMainWindow);
  spec.page = "/index.html";
  spec.title = std::string(config::product_name);
  spec.kind = WindowKind::normal;
  spec.width = 1280;
  spec.height = 820;
  spec.min_width = 420;
  spec.min_height = 600;
  spec.remember_geometry = true;
  return spec;
}

Result<void> prefixed(std::string_view prefix, Result<void> step) {
  if (!step) return make_error(std::string(prefix) + step.error());
  return {};
}

}  // namespace

std::shared_ptr<AppState> load_app_state(App& app) {
  Ui ui = load_ui(app);
  std::optional<std::filesystem::path> outbox_path;
  if (const auto dir = app.platform.app_data_dir()) outbox_path = *dir / "outbox.json";
  return std::make_shared<AppState>(std::move(ui), load_outbox(std::move(outbox_path)));
}

Result<void> setup_app_objects(App& app) {
  app.state = load_app_state(app);
  install_notification_delegate(app);

  if (auto built = app.platform.create_window(main_window_spec()); !built) return built;
  show_main_window(app);

  if (auto bar = prefixed("capture bar panel: ", create_bar(app)); !bar) return bar;
  if (auto toast = prefixed("confirmation panel: ", create_toast(app)); !toast) return toast;

  if (auto tray = build_tray(app); !tray) return tray;

  app.shortcuts = load_shortcuts(app);
  register_shortcuts(app);
  app.parked_update = std::make_shared<ParkedUpdate>(updater_settings_from_config());
  return {};
}

void start_background_threads(std::shared_ptr<App> app) {
  auto fetcher = std::make_shared<ProgramReleaseFetcher>(update_check_program_beside_executable());
  std::thread([app, fetcher] { update_loop(*app, *fetcher); }).detach();
  std::thread([app = std::move(app)] { outbox_delivery_loop(*app); }).detach();
}

Result<void> setup_app(const std::shared_ptr<App>& app) {
  if (auto built = setup_app_objects(*app); !built) return built;
  // Only now: setup runs in the one instance, so no other run of ours is in the middle of a screenshot.
  remove_left_over_screenshots();
  start_background_threads(app);
  return {};
}

PlatformHooks make_platform_hooks(const std::shared_ptr<App>& shared) {
  App& app = *shared;
  PlatformHooks hooks;
  hooks.setup = [shared] { return setup_app(shared); };
  hooks.permit = [](const IpcCall& call) { return check_permission(call.command, call.window, call.url); };
  hooks.ipc = [&app, table = routing_table()](IpcCall call, IpcResolver resolve) {
    handle_ipc(app, table, call, resolve);
  };
  // Windows `bar` and `toast` only ever show their own local page.
  hooks.navigation_allowed = [](std::string_view label, std::string_view url) {
    return label == kMainWindow ? is_navigation_allowed(url) : is_local_page_url(url);
  };
  hooks.new_window_requested = [&app](std::string_view label, std::string_view url) {
    if (label == kMainWindow) open_new_window_externally(app, url);
  };
  hooks.page_load = [&app](std::string_view label, std::string_view url, PageLoad phase) {
    if (label == kMainWindow) on_main_page_load(app, url, phase);
  };
  // No window of the application is ever closed: a closed panel could not be shown again, and its page
  // would lose the user's words. Window managers send close requests to any window they manage.
  hooks.close_requested = [&app](std::string_view label) {
    if (label == kMainWindow) {
      app.platform.hide_window(kMainWindow);
    } else if (label == kBarWindow) {
      hide_bar_panel(app);
    } else if (label == kToastWindow) {
      hide_toast_panel(app);
    } else {
      return false;
    }
    return true;
  };
  hooks.focus_lost = [&app](std::string_view label) {
    if (label == kBarWindow) on_bar_focus_lost(app);
  };
  hooks.tray_menu = [&app](std::string_view id) { on_tray_menu_event(app, id); };
  hooks.second_instance = [&app] { show_main_window(app); };
  hooks.reopen = [&app] { show_main_window(app); };
  hooks.global_shortcut = [&app](const Accelerator& shortcut, KeyState state) {
    on_global_shortcut(app, shortcut, state);
  };
  // Installed on the way out; the new version runs at the next launch.
  hooks.exit = [&app] { install_parked_update(app); };
  return hooks;
}

}  // namespace quillo
