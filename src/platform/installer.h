#pragma once
// The installation that holds the running executable: replacing it with a release archive, and restarting
// into it.

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "support/result.h"

namespace quillo {

class Installer {
 public:
  virtual ~Installer() = default;
  // Whether the running executable belongs to an installation at all; one run from a build tree does not.
  virtual bool is_installed() = 0;
  // Whether an update may replace the installation; the failure says why not. Any thread.
  virtual Result<void> check_installable() = 0;
  // Replaces the installation directory with the archive's single top-level directory, all or nothing, once
  // the release's programs, started from the unpacked tree, answer `version` (the release's signed version).
  // The earlier installation is kept aside until a restart has started the new one. Blocks until done; never
  // call it on the main thread except on the way out.
  virtual Result<void> install_bundle(std::span<const uint8_t> archive, std::string_view version) = 0;
  // Runs `work` (the installation) off the main thread, then `done` with its answer on the main thread.
  virtual void run_install(std::function<bool()> work, std::function<void(bool)> done) = 0;
  // Waits until work started by run_install has ended (the way out waits for it).
  virtual void wait_for_install() = 0;
  // Ends this process and starts the installed executable with the same arguments. Returns only on failure,
  // leaving this process running as before and the earlier installation put back.
  virtual void restart() = 0;
};

}  // namespace quillo
