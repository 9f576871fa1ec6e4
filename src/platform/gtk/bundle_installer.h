#pragma once
// The installation of this Linux build: PREFIX/bin/quillo and the other files `cmake --install` listed in
// PREFIX. An update replaces PREFIX as a whole, and only a PREFIX that holds nothing else, with a release
// whose programs answer its version; a restart re-executes PREFIX/bin/quillo with the same arguments, and
// puts the earlier PREFIX back when that fails.

#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/installer.h"
#include "support/bundle_archive.h"

namespace quillo::gtk {

// What the process hands to the next one across the re-execution (the single-instance lock), and takes back
// when it fails.
struct RestartHandover {
  std::function<void()> before;
  std::function<void()> failed;
};

class BundleInstaller final : public Installer {
 public:
  explicit BundleInstaller(RestartHandover handover);

  bool is_installed() override;
  Result<void> check_installable() override;
  Result<void> install_bundle(std::span<const uint8_t> archive, std::string_view version) override;
  void run_install(std::function<bool()> work, std::function<void(bool)> done) override;
  void wait_for_install() override;
  void restart() override;

  // Removes what earlier installs left beside the installation. Call while holding the single-instance lock.
  void remove_leftovers();
  // Removes the installation an update replaced, once no restart will follow.
  void discard_replaced();

 private:
  RestartHandover handover_;
  std::jthread worker_;  // main thread only
  std::mutex replaced_mutex_;
  std::optional<KeptInstallation> replaced_;  // until the restart, or the way out
};

}  // namespace quillo::gtk
