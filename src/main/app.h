#pragma once
// The application handle: the platform and the managed state. Functions take `App&`.

#include <memory>

#include "platform/platform.h"
#include "state/app_state.h"

namespace quillo {

struct TrayState;

struct App {
  explicit App(Platform& platform) : platform(platform) {}
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  Platform& platform;
  // Managed state, filled in by setup in its order; empty until then.
  std::unique_ptr<AppState> state;
  std::shared_ptr<TrayState> tray;
};

}  // namespace quillo
