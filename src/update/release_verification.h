#pragma once
// Whether a downloaded archive is the release its manifest announced, and an update of the running version:
// signature, signed version, and that version newer than the running one.

#include <cstdint>
#include <span>
#include <string_view>

#include "update/manifest.h"
#include "update/updater_settings.h"

namespace quillo {

// The trusted comment names `version` in a tab-separated field "version:…".
bool trusted_comment_names_version(std::string_view trusted_comment, std::string_view version);

// The signature holds for the key and the archive; the version it vouches for (its trusted comment's, or the
// record's where no signed version is required) is the record's and newer than `settings.current`. Whoever
// handed over the record, only what the key vouches for is taken.
Result<void> verify_release(const UpdaterSettings& settings, const UpdateRecord& record,
                            std::span<const uint8_t> archive);

}  // namespace quillo
