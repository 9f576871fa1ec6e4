// quillo-update-check: one update check for Quillo, in a process of its own, so that libcurl and the TLS
// libraries it brings are never loaded in Quillo's. Quillo runs it with no arguments; what it reads and
// writes is in update/update_check_protocol.h. With "--version" alone it only prints its version, for the
// installer that checks a new release.
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "config/version_request.h"
#include "update/curl_http_client.h"
#include "update/release_fetch.h"
#include "update/update_check_protocol.h"

namespace quillo {
namespace {

Result<std::string> read_settings() {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return make_error("cannot read the settings");
    if (got == 0) return text;
    if (static_cast<size_t>(got) > kMaxUpdateSettingsBytes - text.size())
      return make_error("the settings are too long");
    text.append(buffer, static_cast<size_t>(got));
  }
}

bool write_all(const void* data, size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = ::write(STDOUT_FILENO, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

Result<void> check() {
  auto text = read_settings();
  if (!text) return Error{text.error()};
  auto settings = parse_update_settings(*text);
  if (!settings) return make_error("invalid settings: " + settings.error());
  CurlHttpClient http;
  auto fetched = fetch_release(*settings, http);
  if (!fetched) return Error{fetched.error()};

  ReleaseHeader header;
  if (*fetched) {
    header.record = (*fetched)->record;
    header.archive_bytes = (*fetched)->archive.size();
  }
  const std::string line = release_header_line(header);
  if (line.size() > kMaxReleaseHeaderBytes) return make_error("the release's description is too long");
  if (!write_all(line.data(), line.size())) return make_error("cannot write the answer");
  if (*fetched && !write_all((*fetched)->archive.data(), (*fetched)->archive.size()))
    return make_error("cannot write the archive");
  return {};
}

}  // namespace
}  // namespace quillo

int main(int argc, char** argv) {
  if (quillo::config::is_version_request(argc, argv)) std::_Exit(quillo::config::answer_version_request());
  // A check that Quillo no longer waits for ends with it.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (argc != 1) {
    std::fputs("quillo-update-check is run by Quillo, with no arguments\n", stderr);
    return 2;
  }
  if (auto checked = quillo::check(); !checked) {
    std::fprintf(stderr, "quillo-update-check: %s\n", checked.error().c_str());
    return 1;
  }
  return 0;
}
