#pragma once
// Semantic versions (major.minor.patch[-pre][+build]): the application's own and those of releases.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/result.h"

namespace quillo {

struct Version {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  std::string pre;    // pre-release identifiers without the leading "-", e.g. "beta.2"; empty: none
  std::string build;  // build metadata without the leading "+"; empty: none

  friend bool operator==(const Version&, const Version&) = default;
};

// Strict: no leading "v", no white space, no leading zeros in numbers, no empty identifiers.
Result<Version> parse_version(std::string_view text);

std::string to_string(const Version& version);

// Release order (semantic-version precedence): major, minor and patch; then a version without pre-release
// ranks above one with it and pre-releases follow identifier precedence. Build metadata takes no part, so
// 1.0.2+zzz is equivalent to 1.0.2 (neither is newer) although the two are not ==.
std::weak_ordering operator<=>(const Version& a, const Version& b);

}  // namespace quillo
