// Manifest answers from an update host: JSON reading, manifest rules, platform choice and version order.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/json_read.h"
#include "update/manifest.h"
#include "update/updater_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillo;
  const auto json = parse_json_strict(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!json) return 0;
  const auto manifest = parse_manifest(*json);
  if (!manifest) return 0;
  UpdaterSettings settings;
  settings.arch = "x86_64";
  settings.current = Version{1, 0, 2, "", ""};
  if (manifest->version > settings.current) (void)release_for(*manifest, platform_keys(settings));
  return 0;
}
