#pragma once
// The one shared state object of the application.

#include <atomic>

#include "state/quil.h"
#include "state/ui.h"
#include "support/guarded.h"

namespace quillo {

struct AppState {
  Guarded<Ui> ui;
  Guarded<Outbox> outbox;
  // The web app in window `main` has called `web_ready`, and no allowed page has started loading since.
  std::atomic<bool> page_ready{false};

  AppState(Ui initial_ui, Outbox initial_outbox)
      : ui(std::move(initial_ui)), outbox(std::move(initial_outbox)) {}
};

}  // namespace quillo
