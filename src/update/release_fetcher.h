#pragma once
// How the update thread gets a release: in Quillo, the update-check program does the network and signature
// work in a process of its own (program_release_fetcher.h), so that libcurl never loads in Quillo's.

#include <optional>

#include "update/release_fetch.h"
#include "update/updater_settings.h"

namespace quillo {

class ReleaseFetcher {
 public:
  virtual ~ReleaseFetcher() = default;
  // One check with `settings`: none when there is no update; a failure when the check failed anywhere.
  virtual Result<std::optional<ParkedRelease>> fetch(const UpdaterSettings& settings) = 0;
};

}  // namespace quillo
