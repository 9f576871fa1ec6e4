#pragma once
// One update check (manifest, archive, signature, park, tray) and the thread that runs one every six hours.

#include <optional>

#include "app/app.h"
#include "update/http_client.h"
#include "update/manifest.h"
#include "update/updater_settings.h"

namespace quillo {

// Asks the endpoints in order. None: no newer release for this platform. A failure: no endpoint decided.
Result<std::optional<UpdateRecord>> find_update(const UpdaterSettings& settings, HttpClient& http);
// One check: find, download, verify, park, offer in the tray. Every failure ends it silently.
void check_and_download_update(App& app, HttpClient& http);
// The update thread's body: the first check after the first-check delay, then one every check interval
// counted from the end of the last; no check while an update is parked. Never returns.
[[noreturn]] void update_loop(App& app, HttpClient& http);

}  // namespace quillo
