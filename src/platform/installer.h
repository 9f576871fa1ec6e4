#pragma once
// The installation that holds the running executable: replacing it with a release archive, and restarting
// into it.

#include <cstdint>
#include <span>

#include "support/result.h"

namespace quillo {

class Installer {
 public:
  virtual ~Installer() = default;
  // Replaces the installation directory with the archive's single top-level directory, all or nothing.
  // Call on the main thread; it blocks until done.
  virtual Result<void> install_bundle(std::span<const uint8_t> archive) = 0;
  // Ends this process and starts the installed executable with the same arguments. Returns only on failure.
  virtual void restart() = 0;
};

}  // namespace quillo
