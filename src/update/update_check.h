#pragma once
// One update check (installability, the release fetched, park, tray) and the thread that runs one every six
// hours.

#include "app/app.h"
#include "update/release_fetcher.h"

namespace quillo {

// One check: fetch the release, park it, offer it in the tray. Every failure ends it silently. An
// installation that cannot be updated is not checked for; it is said once per run (one line on the standard
// error stream) why.
void check_and_download_update(App& app, ReleaseFetcher& fetcher);
// The update thread's body: the first check after the first-check delay, then one every check interval
// counted from the end of the last; no check while an update is parked. Never returns.
[[noreturn]] void update_loop(App& app, ReleaseFetcher& fetcher);

}  // namespace quillo
