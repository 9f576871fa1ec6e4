#include "tray/tray.h"

#include <array>
#include <future>
#include <memory>

#include "config/icon.h"
#include "quillo_config.h"
#include "state/state.h"

namespace quillo {
namespace {

struct TrayItem {
  std::string_view id;
  std::string_view text_key;
};

// Every item but the status line, in creation order.
constexpr std::array<TrayItem, 6> kItems{{
    {"new_quil", "tray_new"},
    {"voice", "tray_voice"},
    {"screenshot", "tray_screenshot"},
    {"open", "tray_open"},
    {"update", "tray_update"},
    {"quit", "tray_quit"},
}};

constexpr std::string_view kWaitingItem = "waiting";

std::string replace_count(std::string text, size_t count) {
  constexpr std::string_view placeholder = "{{count}}";
  const std::string digits = std::to_string(count);
  for (size_t at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + digits.size()))
    text.replace(at, placeholder.size(), digits);
  return text;
}

void refresh_on_main_thread(App& app, TrayState& tray) {
  size_t count = 0;
  {
    auto outbox = app.state->outbox.lock();
    count = outbox->records.size();
  }
  const std::string text = replace_count(ui_text(ui_snapshot(*app.state), "tray_waiting"), count);
  app.platform.set_menu_item_text(kWaitingItem, text);

  // Held across the menu change so that two refreshes never both insert the line.
  std::lock_guard lock(tray.waiting_shown_mutex);
  if (count > 0 && !tray.waiting_shown) {
    tray.waiting_shown = app.platform.insert_menu_item(kWaitingItem, 0);
  } else if (count == 0 && tray.waiting_shown) {
    tray.waiting_shown = !app.platform.remove_menu_item(kWaitingItem);
  }
}

}  // namespace

Result<void> build_tray(App& app) {
  const Ui ui = ui_snapshot(*app.state);
  TraySpec spec;
  spec.id = "quillo";
  spec.tooltip = std::string(config::product_name);
  spec.items.push_back({std::string(kWaitingItem), "", false});
  for (const TrayItem& item : kItems)
    spec.items.push_back({std::string(item.id), ui_text(ui, item.text_key), true});
  spec.menu_order = {"new_quil", "voice", "screenshot", "open", "quit"};
  if (const auto icon = config::default_window_icon(); !icon.empty()) {
    spec.icon_rgba.assign(icon.begin(), icon.end());
    spec.icon_width = config::default_window_icon_size;
    spec.icon_height = config::default_window_icon_size;
  }
  if (auto created = app.platform.create_tray(spec); !created) return created;
  app.tray = std::make_shared<TrayState>();
  refresh_tray_status(app);
  return {};
}

void refresh_tray_status(App& app) {
  const std::shared_ptr<TrayState> tray = app.tray;
  if (!tray || !app.state) return;
  if (app.platform.is_main_thread()) {
    refresh_on_main_thread(app, *tray);
    return;
  }
  // The whole refresh runs on the main thread, which carries out the menu operations anyway; this thread
  // holds no lock while it waits.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  app.platform.run_on_main_thread([&app, tray, done] {
    refresh_on_main_thread(app, *tray);
    done->set_value();
  });
  finished.wait();
}

void relabel_tray(App& app, const Ui& ui) {
  if (!app.tray) return;
  for (const TrayItem& item : kItems)
    app.platform.set_menu_item_text(item.id, ui_text(ui, item.text_key));
}

}  // namespace quillo
