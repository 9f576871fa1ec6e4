#include "update/release_fetch.h"

#include "support/json_read.h"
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

Result<std::optional<ParkedRelease>> fetch_release(const UpdaterSettings& settings, HttpClient& http) {
  auto found = find_update(settings, http);
  if (!found) return Error{found.error()};
  if (!*found) return std::optional<ParkedRelease>();
  UpdateRecord record = std::move(**found);

  auto download = http.get(record.url, "application/octet-stream", kMaxArchiveBytes);
  if (!download) return Error{download.error()};
  if (!is_success(download->status))
    return make_error(record.url + " answered status " + std::to_string(download->status));
  std::vector<uint8_t> archive(download->body.begin(), download->body.end());
  download->body = {};
  if (auto verified = verify_release(settings, record, archive); !verified) return Error{verified.error()};
  return std::optional<ParkedRelease>(ParkedRelease{std::move(record), std::move(archive)});
}

}  // namespace quillo
