#pragma once
// Setup: every long-lived object of the application, in a fixed order, and the hooks the platform calls.

#include <memory>

#include "app/app.h"

namespace quillo {

// The shared state from "ui.json" and "outbox.json" (setup's first step).
std::shared_ptr<AppState> load_app_state(App& app);
// The setup steps that build objects, in order: state, window `main` (then shown), window `bar`,
// window `toast`, the tray. Fails with the failing step's message.
Result<void> setup_app_objects(App& app);
// Starts the detached outbox delivery thread. It runs until the process ends and shares ownership of the
// application, which therefore lives as long as the process.
void start_background_threads(std::shared_ptr<App> app);
// The setup hook: the objects, then the threads.
Result<void> setup_app(const std::shared_ptr<App>& app);

// The hooks handed to the platform's event loop.
PlatformHooks make_platform_hooks(const std::shared_ptr<App>& app);

}  // namespace quillo
