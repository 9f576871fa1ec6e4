#pragma once
// The release fetcher of the unit tests: what the update-check program does, run on the caller's thread with
// the given HTTP client. The settings and the answer go through the program's protocol as they would.

#include <atomic>

#include "update/http_client.h"
#include "update/release_fetch.h"
#include "update/release_fetcher.h"
#include "update/update_check_protocol.h"

namespace quillo::testing {

class InProcessReleaseFetcher final : public ReleaseFetcher {
 public:
  explicit InProcessReleaseFetcher(HttpClient& http) : http_(http) {}

  Result<std::optional<ParkedRelease>> fetch(const UpdaterSettings& settings) override {
    ++fetches;
    auto sent = parse_update_settings(update_settings_text(settings));
    if (!sent) return Error{sent.error()};
    auto fetched = fetch_release(*sent, http_);
    if (!fetched) return Error{fetched.error()};
    ReleaseHeader header;
    if (*fetched) header = {(*fetched)->record, (*fetched)->archive.size()};
    std::string line = release_header_line(header);
    line.pop_back();
    auto received = parse_release_header(line);
    if (!received) return Error{received.error()};
    if (!received->record) return std::optional<ParkedRelease>();
    return std::optional<ParkedRelease>(ParkedRelease{*received->record, std::move((*fetched)->archive)});
  }

  std::atomic<int> fetches = 0;

 private:
  HttpClient& http_;
};

}  // namespace quillo::testing
