#pragma once
// Whether a downloaded archive is the release its manifest announced: signature and signed version.

#include <cstdint>
#include <span>
#include <string_view>

#include "update/manifest.h"
#include "update/updater_settings.h"

namespace quillo {

// The trusted comment names `version` in a tab-separated field "version:…".
bool trusted_comment_names_version(std::string_view trusted_comment, std::string_view version);

Result<void> verify_release(const UpdaterSettings& settings, const UpdateRecord& record,
                            std::span<const uint8_t> archive);

}  // namespace quillo
