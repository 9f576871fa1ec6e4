/*
 * Brings window `main` forward by un-minimising, showing and then focusing it; a missing window is
 * left alone.
 */
#include "app/windows.h"

namespace quillo {

void show_main_window(App& app) {
  if (!app.platform.window_exists(kMainWindow)) return;
  app.platform.unminimize_window(kMainWindow);
  app.platform.show_window(kMainWindow);
  app.platform.focus_window(kMainWindow);
}

}  // namespace quillo
