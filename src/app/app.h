#pragma once
// The application handle: the platform and the managed state. Functions take `App&`.

#include <memory>

#include "platform/platform.h"

namespace quillo {

struct AppState;
struct TrayState;
struct ShortcutState;
struct PanelStore;
struct HelperThreads;
struct NotifyState;
struct ParkedUpdate;
class LiveTempDirs;

struct App : std::enable_shared_from_this<App> {
  explicit App(Platform& platform) : platform(platform) {}
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  Platform& platform;
  // Managed state, filled in by setup in its order; empty until then.
  std::shared_ptr<AppState> state;
  std::shared_ptr<TrayState> tray;
  std::shared_ptr<ShortcutState> shortcuts;
  // The floating panels `bar` and `toast` by label, and the short-lived threads of the bar and the toast;
  // filled in when the bar and the toast are created.
  std::shared_ptr<PanelStore> panels;
  std::shared_ptr<HelperThreads> helper_threads;
  // The private directories of the screenshots under way; made by the first screenshot.
  std::shared_ptr<LiveTempDirs> capture_dirs;
  // The application handle slot and the parked notification response; filled in by setup.
  std::shared_ptr<NotifyState> notify;
  // The one downloaded update waiting to be installed; registered empty by setup.
  std::shared_ptr<ParkedUpdate> parked_update;
};

}  // namespace quillo
