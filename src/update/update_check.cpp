#include "update/update_check.h"

#include <cstdio>

#include "tray/update_item.h"
#include "update/parked_update.h"
#include "update/release_verification.h"

namespace quillo {
namespace {

// Nothing is fetched for an installation that could never take it. A run from a build tree has no
// installation at all: it fetches and installs nothing.
bool may_be_updated(App& app, ParkedUpdate& slot) {
  Installer& installer = app.platform.installer();
  if (!installer.is_installed()) return true;
  auto installable = installer.check_installable();
  if (installable) return true;
  if (!slot.refusal_said.exchange(true))
    std::fprintf(stderr, "[quillo] update not offered: %s\n", installable.error().c_str());
  return false;
}

}  // namespace

void check_and_download_update(App& app, ReleaseFetcher& fetcher) {
  const std::shared_ptr<ParkedUpdate> slot = app.parked_update;
  if (!slot) return;
  if (!may_be_updated(app, *slot)) return;
  auto fetched = fetcher.fetch(slot->settings);
  if (!fetched || !*fetched) return;
  // The update-check program's word is not taken: what the key vouches for decides, here in Quillo.
  if (!verify_release(slot->settings, (*fetched)->record, (*fetched)->archive)) return;
  park_update(app, std::move(**fetched));
  offer_update_item(app, [&app] { return has_parked_update(app); });
}

void update_loop(App& app, ReleaseFetcher& fetcher) {
  const std::shared_ptr<ParkedUpdate> slot = app.parked_update;
  const UpdaterSettings settings = slot ? slot->settings : UpdaterSettings{};
  app.platform.sleep_for(settings.first_check_delay);
  for (;;) {
    if (!has_parked_update(app)) check_and_download_update(app, fetcher);
    app.platform.sleep_for(settings.check_interval);
  }
}

}  // namespace quillo
