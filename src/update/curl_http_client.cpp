#include "update/curl_http_client.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "quillo_config.h"
#include "support/url.h"

namespace quillo {
namespace {

constexpr long kConnectTimeoutSeconds = 30;
// A transfer slower than this for this long is given up.
constexpr long kLowSpeedBytesPerSecond = 1;
constexpr long kLowSpeedSeconds = 60;
constexpr long kMaxRedirects = 5;

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

struct Download {
  std::string body;
  size_t max_bytes = 0;
  bool too_large = false;
};

size_t collect(char* data, size_t size, size_t count, void* user) {
  auto& download = *static_cast<Download*>(user);
  const size_t bytes = size * count;
  if (bytes > download.max_bytes - download.body.size()) {
    download.too_large = true;
    return 0;  // ends the transfer with a write error
  }
  download.body.append(data, bytes);
  return bytes;
}

// Test builds trust their one certificate for the loopback hosts they stand in for; nothing else changes.
bool trusts_test_certificate(const std::string& url) {
  if (config::trusted_test_cert_pem.empty()) return false;
  const auto parsed = parse_url(url);
  return parsed && parsed->host == config::web_app_host;
}

}  // namespace

CurlHttpClient::CurlHttpClient() {
  static std::once_flag initialised;
  std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Result<HttpResponse> CurlHttpClient::get(const std::string& url, std::string_view accept,
                                         size_t max_body_bytes) {
  std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
  if (!handle) return make_error("cannot start an HTTP request");
  CURL* curl = handle.get();
  const std::string accept_header = "Accept: " + std::string(accept);
  std::unique_ptr<curl_slist, SlistDeleter> headers(curl_slist_append(nullptr, accept_header.c_str()));
  if (!headers) return make_error("cannot start an HTTP request");

  Download download;
  download.max_bytes = max_body_bytes;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytesPerSecond);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kLowSpeedSeconds);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(kHttpRequestTimeLimit.count()));
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_body_bytes));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &download);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "Quillo");
  curl_blob test_certificate{};
  if (trusts_test_certificate(url)) {
    test_certificate.data = const_cast<char*>(config::trusted_test_cert_pem.data());
    test_certificate.len = config::trusted_test_cert_pem.size();
    test_certificate.flags = CURL_BLOB_COPY;
    curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &test_certificate);
  }

  const CURLcode performed = curl_easy_perform(curl);
  if (download.too_large) return make_error("the answer of " + url + " is too large");
  if (performed != CURLE_OK) return make_error(url + ": " + curl_easy_strerror(performed));
  HttpResponse response;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
  response.body = std::move(download.body);
  return response;
}

}  // namespace quillo
