#include "update/updater_settings.h"

#include "config/package.h"
#include "quillo_config.h"

namespace quillo {
namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

std::string build_architecture() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__i386__)
  return "i686";
#elif defined(__arm__)
  return "armv7";
#elif defined(__riscv) && __riscv_xlen == 64
  return "riscv64";
#else
  return "unknown";
#endif
}

UpdaterSettings updater_settings_from_config() {
  UpdaterSettings settings;
  for (std::string_view endpoint : config::update_endpoints)
    settings.endpoints.emplace_back(endpoint);
  settings.pubkey = std::string(config::update_pubkey);
  settings.require_signed_version = config::update_require_signed_version;
  settings.current = config::package_version();
  settings.arch = build_architecture();
  settings.first_check_delay = std::chrono::seconds(config::update_first_check_delay_seconds);
  return settings;
}

std::string endpoint_url(const UpdaterSettings& settings, std::string_view endpoint_template) {
  std::string url(endpoint_template);
  replace_all(url, "{{target}}", settings.target);
  replace_all(url, "{{arch}}", settings.arch);
  return url;
}

std::vector<std::string> platform_keys(const UpdaterSettings& settings) {
  const std::string platform = settings.target + "-" + settings.arch;
  return {platform + "-app", platform};
}

}  // namespace quillo
