#include "update/update_check.h"

#include "support/json_read.h"
#include "tray/update_item.h"
#include "update/parked_update.h"
#include "update/release_verification.h"

namespace quillo {
namespace {

constexpr long kNoContent = 204;

bool is_success(long status) {
  return status >= 200 && status < 300;
}

// What one endpoint says: it decides (with a manifest, or none for "no update"), or the next one is asked.
// A 2xx page that is no manifest (a captive portal's login page, an empty body) decides nothing.
struct EndpointAnswer {
  bool decides = false;
  std::optional<Manifest> manifest;
};

EndpointAnswer ask_endpoint(const std::string& url, HttpClient& http) {
  auto response = http.get(url, "application/json", kMaxManifestBytes);
  if (!response || !is_success(response->status)) return {};
  if (response->status == kNoContent) return {true, std::nullopt};
  auto json = parse_json_strict(response->body);
  if (!json) return {};
  auto manifest = parse_manifest(*json);
  if (!manifest) return {};
  return {true, std::move(manifest).value()};
}

}  // namespace

Result<std::optional<UpdateRecord>> find_update(const UpdaterSettings& settings, HttpClient& http) {
  for (const std::string& endpoint : settings.endpoints) {
    const EndpointAnswer answer = ask_endpoint(endpoint_url(settings, endpoint), http);
    if (!answer.decides) continue;
    if (!answer.manifest || answer.manifest->version <= settings.current)
      return std::optional<UpdateRecord>();
    return release_for(*answer.manifest, platform_keys(settings));
  }
  return make_error("no update endpoint answered");
}

void check_and_download_update(App& app, HttpClient& http) {
  const std::shared_ptr<ParkedUpdate> slot = app.parked_update;
  if (!slot) return;
  const UpdaterSettings& settings = slot->settings;
  auto found = find_update(settings, http);
  if (!found || !*found) return;
  UpdateRecord record = std::move(**found);

  auto download = http.get(record.url, "application/octet-stream", kMaxArchiveBytes);
  if (!download || !is_success(download->status)) return;
  std::vector<uint8_t> archive(download->body.begin(), download->body.end());
  download->body = {};
  if (!verify_release(settings, record, archive)) return;

  park_update(app, ParkedRelease{std::move(record), std::move(archive)});
  offer_update_item(app, [&app] { return has_parked_update(app); });
}

void update_loop(App& app, HttpClient& http) {
  const std::shared_ptr<ParkedUpdate> slot = app.parked_update;
  const UpdaterSettings settings = slot ? slot->settings : UpdaterSettings{};
  app.platform.sleep_for(settings.first_check_delay);
  for (;;) {
    if (!has_parked_update(app)) check_and_download_update(app, http);
    app.platform.sleep_for(settings.check_interval);
  }
}

}  // namespace quillo
