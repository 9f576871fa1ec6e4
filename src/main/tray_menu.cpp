#include "main/tray_menu.h"

#include "app/windows.h"
#include "bar/bar.h"
#include "capture/capture.h"
#include "update/parked_update.h"

namespace quillo {

void on_tray_menu_event(App& app, std::string_view id) {
  if (id == "new_quil") {
    show_bar(app);
  } else if (id == "voice") {
    toggle_voice(app);
  } else if (id == "screenshot") {
    start_screenshot(app);
  } else if (id == "open") {
    show_main_window(app);
  } else if (id == "update") {
    start_parked_update_install(app, [&app] { app.platform.installer().restart(); });
  } else if (id == "quit") {
    app.platform.exit(0);
  }
}

}  // namespace quillo
