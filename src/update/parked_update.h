#pragma once
// The one downloaded and verified update that waits to be installed, and its installation.

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "app/app.h"
#include "update/release_fetch.h"
#include "update/updater_settings.h"

namespace quillo {

struct ParkedUpdate {
  explicit ParkedUpdate(UpdaterSettings settings) : settings(std::move(settings)) {}

  const UpdaterSettings settings;  // how releases are found and verified
  std::mutex mutex;
  std::optional<ParkedRelease> parked;
  // Why the installation cannot be updated has been said in this run.
  std::atomic<bool> refusal_said = false;
};

bool has_parked_update(App& app);
// The parked release's version text; none when nothing is parked.
std::optional<std::string> parked_update_version(App& app);
// Stores the release, dropping any parked before. False when the slot is not registered, or when the
// installation cannot be updated (said in one line on the standard error stream).
bool park_update(App& app, ParkedRelease release);
// Takes the parked release, verifies it again and installs it, on the calling thread, after an install
// started from the tray has ended. True only when all of that succeeded; the slot is empty afterwards in
// every case. The way out.
bool install_parked_update(App& app);
// As install_parked_update, but the verification and installation run off the main thread, so that the tray
// stays answered; `on_installed` runs on the main thread once they succeeded. The slot is empty at once. When
// this process goes on running afterwards (the install failed, or `on_installed` returned), the tray's
// update item is taken out while nothing is parked.
void start_parked_update_install(App& app, std::function<void()> on_installed);

}  // namespace quillo
