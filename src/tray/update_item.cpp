#include "tray/update_item.h"

#include <memory>
#include <mutex>

#include "tray/tray.h"

namespace quillo {

void offer_update_item(App& app, const std::function<bool()>& update_waits) {
  const std::shared_ptr<TrayState> tray = app.tray;
  if (!tray) return;
  std::lock_guard lock(tray->update_shown_mutex);
  if (tray->update_shown || !update_waits()) return;
  // Out and back in after `update`, so that `update` stands directly above `quit` at the end of the menu.
  app.platform.remove_menu_item("quit");
  tray->update_shown = app.platform.insert_menu_item("update", kMenuEnd);
  app.platform.insert_menu_item("quit", kMenuEnd);
}

}  // namespace quillo
