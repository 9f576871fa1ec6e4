#include "update/parked_update.h"

#include "platform/installer.h"
#include "update/release_verification.h"

namespace quillo {

bool has_parked_update(App& app) {
  const std::shared_ptr<ParkedUpdate> slot = app.parked_update;
  if (!slot) return false;
  std::lock_guard lock(slot->mutex);
  return slot->parked.has_value();
}

std::optional<std::string> parked_update_version(App& app) {
  const std::shared_ptr<ParkedUpdate> slot = app.parked_update;
  if (!slot) return std::nullopt;
  std::lock_guard lock(slot->mutex);
  if (!slot->parked) return std::nullopt;
  return slot->parked->record.version;
}

bool park_update(App& app, ParkedRelease release) {
  const std::shared_ptr<ParkedUpdate> slot = app.parked_update;
  if (!slot) return false;
  std::lock_guard lock(slot->mutex);
  slot->parked = std::move(release);
  return true;
}

bool install_parked_update(App& app) {
  const std::shared_ptr<ParkedUpdate> slot = app.parked_update;
  if (!slot) return false;
  std::optional<ParkedRelease> taken;
  {
    std::lock_guard lock(slot->mutex);
    taken.swap(slot->parked);
  }
  if (!taken) return false;
  // Held in memory since the download: checked again right before it replaces the installation.
  if (!verify_release(slot->settings, taken->record, taken->archive)) return false;
  return app.platform.installer().install_bundle(taken->archive).ok();
}

}  // namespace quillo
