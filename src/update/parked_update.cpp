#include "update/parked_update.h"

#include <cstdio>

#include "platform/installer.h"
#include "tray/update_item.h"
#include "update/release_verification.h"

namespace quillo {
namespace {

std::optional<ParkedRelease> take_parked(ParkedUpdate& slot) {
  std::optional<ParkedRelease> taken;
  std::lock_guard lock(slot.mutex);
  taken.swap(slot.parked);
  return taken;
}

// Held in memory since the download: checked again right before it replaces the installation.
bool verify_and_install(Installer& installer, const UpdaterSettings& settings, const ParkedRelease& release) {
  auto installed = verify_release(settings, release.record, release.archive);
  if (installed) installed = installer.install_bundle(release.archive, release.record.version);
  // A click on "Restart to update" that does nothing must leave a trace.
  if (!installed)
    std::fprintf(stderr, "[quillo] update %s not installed: %s\n", release.record.version.c_str(),
                 installed.error().c_str());
  return installed.ok();
}

}  // namespace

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
  // Nothing is offered that could never be installed.
  if (auto installable = app.platform.installer().check_installable(); !installable) {
    std::fprintf(stderr, "[quillo] update %s not offered: %s\n", release.record.version.c_str(),
                 installable.error().c_str());
    return false;
  }
  std::lock_guard lock(slot->mutex);
  slot->parked = std::move(release);
  return true;
}

bool install_parked_update(App& app) {
  const std::shared_ptr<ParkedUpdate> slot = app.parked_update;
  if (!slot) return false;
  Installer& installer = app.platform.installer();
  // An install started from the tray ends before the process does.
  installer.wait_for_install();
  std::optional<ParkedRelease> taken = take_parked(*slot);
  if (!taken) return false;
  return verify_and_install(installer, slot->settings, *taken);
}

void start_parked_update_install(App& app, std::function<void()> on_installed) {
  const std::shared_ptr<ParkedUpdate> slot = app.parked_update;
  if (!slot) return;
  std::optional<ParkedRelease> taken = take_parked(*slot);
  if (!taken) return;
  Installer& installer = app.platform.installer();
  auto release = std::make_shared<ParkedRelease>(std::move(*taken));
  installer.run_install(
      [&installer, slot, release] { return verify_and_install(installer, slot->settings, *release); },
      [&app, on_installed = std::move(on_installed)](bool installed) {
        if (installed) on_installed();
        // Still running: the install was refused or failed, or so did the restart into it. Nothing waits
        // any more, so "Restart to update" is not offered until a later check parks a release.
        withdraw_update_item(app, [&app] { return has_parked_update(app); });
      });
}

}  // namespace quillo
