#pragma once
// The package information that the application reports and the updater compares releases against.

#include "config/version.h"

namespace quillo::config {

// `version` of the compiled-in configuration, parsed once. The build checks that it parses.
const Version& package_version();

}  // namespace quillo::config
