#pragma once
// The installation of this Linux build: PREFIX/bin/quillo and whatever else lies under PREFIX. An update
// replaces PREFIX as a whole; a restart re-executes PREFIX/bin/quillo with the same arguments.

#include <functional>

#include "platform/installer.h"

namespace quillo::gtk {

class BundleInstaller final : public Installer {
 public:
  // `before_restart` releases what the next process must be able to take (the single-instance lock).
  explicit BundleInstaller(std::function<void()> before_restart);

  Result<void> install_bundle(std::span<const uint8_t> archive) override;
  void restart() override;

 private:
  std::function<void()> before_restart_;
};

}  // namespace quillo::gtk
