#pragma once
// Just enough of the WHATWG URL rules for navigation and permission decisions: the scheme lower-cased, the
// host of special schemes lower-cased, the port, and the rest kept as written.

#include <optional>
#include <string>
#include <string_view>

namespace quillo {

struct Url {
  std::string scheme;  // lower case, without ':'
  std::string host;    // empty for schemes without an authority (about:, mailto:, data:)
  std::optional<int> port;
  std::string rest;  // everything after the authority (or after "scheme:" when there is none)
};

// None when the text is not an absolute URL.
std::optional<Url> parse_url(std::string_view text);

}  // namespace quillo
