#pragma once
// How releases are found and verified: the compiled-in update settings and the running version.

#include <chrono>
#include <string>
#include <vector>

#include "config/version.h"

namespace quillo {

inline constexpr std::chrono::seconds kFirstUpdateCheckDelay{30};
inline constexpr std::chrono::seconds kUpdateCheckInterval{21600};
// Bounds of what a host may send: a manifest is small, an archive is the whole installation.
inline constexpr size_t kMaxManifestBytes = 1024 * 1024;
inline constexpr size_t kMaxArchiveBytes = 256 * 1024 * 1024;

struct UpdaterSettings {
  std::vector<std::string> endpoints;  // URL templates with {{target}} and {{arch}}, tried in order
  std::string pubkey;                  // base64 of a minisign public-key file
  bool require_signed_version = true;
  Version current;
  std::string target = "linux";
  std::string arch;
  std::chrono::seconds first_check_delay = kFirstUpdateCheckDelay;
  std::chrono::seconds check_interval = kUpdateCheckInterval;
};

// The architecture this executable was built for, in the platform's own words ("x86_64", "aarch64").
std::string build_architecture();
UpdaterSettings updater_settings_from_config();
// The endpoint with its placeholders filled in.
std::string endpoint_url(const UpdaterSettings& settings, std::string_view endpoint_template);
// Platform names looked up in a manifest, in order.
std::vector<std::string> platform_keys(const UpdaterSettings& settings);

}  // namespace quillo
