#pragma once
// The process entry: configures the platform, runs setup in its order and the event loop.

#include "platform/platform.h"

namespace quillo {

// Answers the process exit status.
int app_entry(Platform& platform);

}  // namespace quillo
