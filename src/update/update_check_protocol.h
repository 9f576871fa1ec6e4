#pragma once
// What Quillo and its update-check program say to each other. Quillo writes the updater settings to the
// program's standard input as one JSON document; the program runs one check and writes one header line,
//   {"release":null}                                          no update
//   {"release":{"version":…,"url":…,"signature":…},"archive_bytes":N}
// the second followed by the N bytes of the verified archive, and exits with status 0. Any other exit status
// is a failed check.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "update/manifest.h"
#include "update/updater_settings.h"

namespace quillo {

// The program's file name, beside Quillo's executable.
inline constexpr std::string_view kUpdateCheckProgram = "quillo-update-check";
// Bounds of the settings and of the header line with its line break: each is a few hundred bytes.
inline constexpr size_t kMaxUpdateSettingsBytes = 64 * 1024;
inline constexpr size_t kMaxReleaseHeaderBytes = 64 * 1024;

struct ReleaseHeader {
  std::optional<UpdateRecord> record;  // none: no update
  size_t archive_bytes = 0;            // at most kMaxArchiveBytes
};

// The settings that take part in a check (not the check times).
std::string update_settings_text(const UpdaterSettings& settings);
Result<UpdaterSettings> parse_update_settings(std::string_view text);

// The header line, with its line break.
std::string release_header_line(const ReleaseHeader& header);
// `line` without its line break.
Result<ReleaseHeader> parse_release_header(std::string_view line);

}  // namespace quillo
