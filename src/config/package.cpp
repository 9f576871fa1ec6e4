#include "config/package.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "quillo_config.h"

namespace quillo::config {
namespace {

Version parse_package_version() {
  auto parsed = parse_version(version);
  if (!parsed) {
    // A constant that the build already checked: failing here means a broken build.
    std::fprintf(stderr, "[quillo] %s\n", parsed.error().c_str());
    std::abort();
  }
  return std::move(parsed).value();
}

}  // namespace

const Version& package_version() {
  static const Version parsed = parse_package_version();
  return parsed;
}

}  // namespace quillo::config
