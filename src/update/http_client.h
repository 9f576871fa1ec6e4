#pragma once
// What the updater asks of HTTP: one GET with an Accept header, the whole body up to a size bound.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "support/result.h"

namespace quillo {

// The longest one request may take, from the start of the connection to the end of the body.
inline constexpr std::chrono::seconds kHttpRequestTimeLimit{30 * 60};

struct HttpResponse {
  long status = 0;
  std::string body;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // A failure: the request could not be made, broke off, or the body would exceed `max_body_bytes`.
  virtual Result<HttpResponse> get(const std::string& url, std::string_view accept,
                                   size_t max_body_bytes) = 0;
};

}  // namespace quillo
