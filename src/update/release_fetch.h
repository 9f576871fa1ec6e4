#pragma once
// The fetch side of an update check, as the update-check program runs it: the manifest, the archive and its
// signature.

#include <cstdint>
#include <optional>
#include <vector>

#include "update/http_client.h"
#include "update/manifest.h"
#include "update/updater_settings.h"

namespace quillo {

// A release whose archive was downloaded whole and verified once.
struct ParkedRelease {
  UpdateRecord record;
  std::vector<uint8_t> archive;
};

// Asks the endpoints in order. None: no newer release for this platform. A failure: no endpoint decided.
Result<std::optional<UpdateRecord>> find_update(const UpdaterSettings& settings, HttpClient& http);
// Finds the update, downloads its archive and verifies it. None: no update. A failure: any step failed, and
// nothing of the archive is kept.
Result<std::optional<ParkedRelease>> fetch_release(const UpdaterSettings& settings, HttpClient& http);

}  // namespace quillo
