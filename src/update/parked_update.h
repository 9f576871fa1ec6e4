#pragma once
// The one downloaded and verified update that waits to be installed, and its installation.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "update/manifest.h"
#include "update/updater_settings.h"

namespace quillo {

struct ParkedRelease {
  UpdateRecord record;
  std::vector<uint8_t> archive;  // verified once
};

struct ParkedUpdate {
  explicit ParkedUpdate(UpdaterSettings settings) : settings(std::move(settings)) {}

  const UpdaterSettings settings;  // how releases are found and verified
  std::mutex mutex;
  std::optional<ParkedRelease> parked;
};

bool has_parked_update(App& app);
// The parked release's version text; none when nothing is parked.
std::optional<std::string> parked_update_version(App& app);
// Stores the release, dropping any parked before. False when the slot is not registered.
bool park_update(App& app, ParkedRelease release);
// Takes the parked release, verifies it again and installs it. True only when all of that succeeded; the
// slot is empty afterwards in every case.
bool install_parked_update(App& app);

}  // namespace quillo
