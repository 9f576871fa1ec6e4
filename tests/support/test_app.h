#pragma once
// An application on the fake platform, with a fresh data directory that is removed afterwards.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/app.h"
#include "support/fake_platform.h"

namespace quillo::testing {

// A new, empty directory under the test temporary directory; removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The whole content of a file ("" when it cannot be read).
std::string read_file(const std::filesystem::path& path);

struct TestApp {
  enum class DataDir { present, missing };
  explicit TestApp(DataDir data_dir = DataDir::present);

  // Loads the state from the data directory, as setup's first step does.
  void load_state();
  // Runs the platform's event loop with the application's hooks; setup builds every object but starts no
  // background thread. Answers the loop's exit status.
  int run_setup();
  // Installs the application's hooks without running setup.
  void install_hooks();

  // Creates a plain window `label` showing the local page `page`, as a window built elsewhere would be.
  void add_window(const std::string& label, const std::string& page = "/index.html");

  std::filesystem::path data_path(const std::string& name) const { return dir.path() / name; }

  TempDir dir;
  FakePlatform fake;
  std::shared_ptr<App> app;
};

}  // namespace quillo::testing
