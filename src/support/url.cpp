#include "support/url.h"

#include <algorithm>
#include <cctype>

namespace quillo {
namespace {

bool is_special(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

std::optional<int> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Leading and trailing C0 controls and spaces go; tabs and line breaks anywhere go.
std::string strip(std::string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 0x20) --end;
  std::string out;
  for (char c : text.substr(begin, end - begin))
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  return out;
}

bool forbidden_host_char(char c) {
  return static_cast<unsigned char>(c) <= 0x20 || c == '#' || c == '/' || c == ':' || c == '<' || c == '>' ||
         c == '?' || c == '@' || c == '[' || c == '\\' || c == ']' || c == '^' || c == '|' || c == 0x7f;
}

}  // namespace

std::optional<Url> parse_url(std::string_view raw) {
  const std::string text = strip(raw);
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return std::nullopt;
  size_t colon = 0;
  while (colon < text.size() && (std::isalnum(static_cast<unsigned char>(text[colon])) || text[colon] == '+' ||
                                 text[colon] == '-' || text[colon] == '.'))
    ++colon;
  if (colon >= text.size() || text[colon] != ':') return std::nullopt;

  Url url;
  url.scheme = text.substr(0, colon);
  std::transform(url.scheme.begin(), url.scheme.end(), url.scheme.begin(), lower);
  std::string_view after = std::string_view(text).substr(colon + 1);
  const bool special = is_special(url.scheme);

  auto is_slash = [&](char c) { return c == '/' || (special && c == '\\'); };
  if (special) {
    while (!after.empty() && is_slash(after.front())) after.remove_prefix(1);
  } else if (after.size() >= 2 && after[0] == '/' && after[1] == '/') {
    after.remove_prefix(2);
  } else {
    url.rest = std::string(after);
    return url;
  }

  size_t end = 0;
  while (end < after.size() && !is_slash(after[end]) && after[end] != '?' && after[end] != '#') ++end;
  std::string_view authority = after.substr(0, end);
  url.rest = std::string(after.substr(end));
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);

  std::string_view host = authority;
  std::string_view port;
  if (!authority.empty() && authority.front() == '[') {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
    const std::string_view tail = authority.substr(close + 1);
    if (!tail.empty()) {
      if (tail.front() != ':') return std::nullopt;
      port = tail.substr(1);
    }
  } else if (const size_t c = authority.rfind(':'); c != std::string_view::npos) {
    host = authority.substr(0, c);
    port = authority.substr(c + 1);
  }

  if (host.empty() && special && url.scheme != "file") return std::nullopt;
  if (host.empty() || host.front() != '[') {
    for (char c : host)
      if (forbidden_host_char(c)) return std::nullopt;
  }
  url.host = std::string(host);
  if (special) std::transform(url.host.begin(), url.host.end(), url.host.begin(), lower);

  if (!port.empty()) {
    if (port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
      return std::nullopt;
    const int value = std::stoi(std::string(port));
    if (value > 65535) return std::nullopt;
    if (default_port(url.scheme) != value) url.port = value;
  }
  return url;
}

}  // namespace quillo
