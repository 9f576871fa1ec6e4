#pragma once
// The update host's manifest: which release is current and where each platform's archive lies.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/version.h"
#include "support/json_read.h"

namespace quillo {

struct PlatformRelease {
  std::optional<std::string> url;
  std::optional<std::string> signature;
};

struct Manifest {
  Version version;
  std::map<std::string, PlatformRelease, std::less<>>
      platforms;        // empty when the release is given at the top
  PlatformRelease top;  // `url` and `signature` at the top level
  bool has_platforms = false;
};

// What the updater keeps of a release it means to install.
struct UpdateRecord {
  std::string version;  // the release version, as text
  std::string url;
  std::string signature;  // base64 of a minisign signature file
};

// A failure: the JSON is not a valid manifest.
Result<Manifest> parse_manifest(const Json& value);
// The release for the first platform name that names both an archive and a signature; none when no name fits.
std::optional<UpdateRecord> release_for(const Manifest& manifest, const std::vector<std::string>& keys);

}  // namespace quillo
