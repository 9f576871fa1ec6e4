#pragma once
// An installation in memory: records what would be installed and whether a restart was asked for. An install
// runs at once, on the caller's thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/installer.h"

namespace quillo::testing {

class FakeInstaller : public Installer {
 public:
  bool is_installed() override { return !build_tree; }
  Result<void> check_installable() override {
    if (build_tree) return make_error("/build/quillo is not installed under bin/");
    if (not_installable) return make_error(*not_installable);
    return {};
  }
  Result<void> install_bundle(std::span<const uint8_t> archive, std::string_view version) override {
    if (install_fails) return make_error("the installation cannot be written");
    installed.emplace_back(archive.begin(), archive.end());
    installed_versions.emplace_back(version);
    return {};
  }
  void run_install(std::function<bool()> work, std::function<void(bool)> done) override { done(work()); }
  void wait_for_install() override {}
  void restart() override { ++restarts; }

  bool install_fails = false;
  bool build_tree = false;                      // run from a build tree: no installation at all
  std::optional<std::string> not_installable;   // why the installation cannot be updated
  std::vector<std::vector<uint8_t>> installed;  // every archive installed, in order
  std::vector<std::string> installed_versions;  // the version each was to answer
  int restarts = 0;
};

}  // namespace quillo::testing
