#pragma once
// An installation in memory: records what would be installed and whether a restart was asked for.

#include <cstdint>
#include <vector>

#include "platform/installer.h"

namespace quillo::testing {

class FakeInstaller : public Installer {
 public:
  Result<void> install_bundle(std::span<const uint8_t> archive) override {
    if (install_fails) return make_error("the installation cannot be written");
    installed.emplace_back(archive.begin(), archive.end());
    return {};
  }
  void restart() override { ++restarts; }

  bool install_fails = false;
  std::vector<std::vector<uint8_t>> installed;  // every archive installed, in order
  int restarts = 0;
};

}  // namespace quillo::testing
