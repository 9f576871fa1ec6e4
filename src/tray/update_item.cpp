#include "tray/update_item.h"

#include <future>
#include <memory>
#include <mutex>

#include "tray/tray.h"

namespace quillo {
namespace {

// The item's flag is only ever taken on the main thread, which carries out the menu operations: a thread
// that held it while waiting for the main thread could meet the main thread waiting for it.
void on_main_thread(App& app, const std::function<void(TrayState&)>& change) {
  const std::shared_ptr<TrayState> tray = app.tray;
  if (!tray) return;
  if (app.platform.is_main_thread()) {
    change(*tray);
    return;
  }
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  app.platform.run_on_main_thread([tray, done, &change] {
    change(*tray);
    done->set_value();
  });
  finished.wait();
}

}  // namespace

void offer_update_item(App& app, const std::function<bool()>& update_waits) {
  on_main_thread(app, [&](TrayState& tray) {
    std::lock_guard lock(tray.update_shown_mutex);
    if (tray.update_shown || !update_waits()) return;
    // Out and back in after `update`, so that `update` stands directly above `quit` at the end of the menu.
    app.platform.remove_menu_item("quit");
    tray.update_shown = app.platform.insert_menu_item("update", kMenuEnd);
    app.platform.insert_menu_item("quit", kMenuEnd);
  });
}

void withdraw_update_item(App& app, const std::function<bool()>& update_waits) {
  on_main_thread(app, [&](TrayState& tray) {
    std::lock_guard lock(tray.update_shown_mutex);
    if (!tray.update_shown || update_waits()) return;
    tray.update_shown = !app.platform.remove_menu_item("update");
  });
}

}  // namespace quillo
