#include "config/package.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "quillo_config.h"

namespace quillo::config {
namespace {

// Test builds make a second executable that differs only in its version, to update to.
#ifdef QUILLO_TEST_PACKAGE_VERSION
constexpr std::string_view kVersionText = QUILLO_TEST_PACKAGE_VERSION;
#else
constexpr std::string_view kVersionText = version;
#endif

Version parse_package_version() {
  auto parsed = parse_version(kVersionText);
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
