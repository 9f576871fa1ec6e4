#pragma once
// HttpClient over libcurl: https only, certificates always verified, bounded in time and size.

#include "update/http_client.h"

namespace quillo {

class CurlHttpClient final : public HttpClient {
 public:
  CurlHttpClient();
  Result<HttpResponse> get(const std::string& url, std::string_view accept, size_t max_body_bytes) override;
};

}  // namespace quillo
