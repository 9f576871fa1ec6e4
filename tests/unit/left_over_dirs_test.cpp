#include "capture/left_over_dirs.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <set>

#include "capture/capture.h"
#include "support/test_app.h"

namespace quillo::testing {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

class LeftOverDirs : public ::testing::Test {
 protected:
  LeftOverDirs() {
    fs::create_directories(root() / "kept");
    std::ofstream(root() / "kept" / "precious") << "keep me";
  }

  fs::path root() const { return dir_.path(); }
  void file(const fs::path& path, std::string_view content = "x") {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << content;
  }
  std::set<std::string> names() const {
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(root()))
      found.insert(entry.path().filename().string());
    return found;
  }

  TempDir dir_;
};

TEST_F(LeftOverDirs, AStartRemovesOnlyOurOwnCaptureDirectoriesWithoutFollowingLinks) {
  // Ours, as an ended run left them: with the picture, and with whatever else came to be inside.
  file(root() / "quillo-shot-Ab12Cd" / "shot.jpg");
  file(root() / "quillo-shot-Ab12Cd" / "inner" / "deeper" / "file");
  fs::create_directory_symlink(root() / "kept", root() / "quillo-shot-Ab12Cd" / "inner" / "to-dir");
  fs::create_symlink(root() / "kept" / "precious", root() / "quillo-shot-Ab12Cd" / "to-file");
  fs::create_directory(root() / "quillo-shot-Ef34Gh");
  // Not ours to remove: a link and a file by such a name, a directory by another name.
  fs::create_directory_symlink(root() / "kept", root() / "quillo-shot-link");
  file(root() / "quillo-shot-file");
  file(root() / "other" / "file");
  const bool as_root = ::geteuid() == 0;
  if (as_root) {
    file(root() / "quillo-shot-Zz98Yx" / "shot.jpg", "theirs");
    ASSERT_EQ(::chown((root() / "quillo-shot-Zz98Yx" / "shot.jpg").c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chown((root() / "quillo-shot-Zz98Yx").c_str(), kNobody, kNobody), 0);
  }

  std::optional<std::string> old_tmpdir;
  if (const char* old = ::getenv("TMPDIR")) old_tmpdir = old;
  ::setenv("TMPDIR", root().c_str(), 1);
  remove_left_over_screenshots();
  if (old_tmpdir)
    ::setenv("TMPDIR", old_tmpdir->c_str(), 1);
  else
    ::unsetenv("TMPDIR");

  std::set<std::string> expected = {"kept", "quillo-shot-link", "quillo-shot-file", "other"};
  if (as_root) expected.insert("quillo-shot-Zz98Yx");
  EXPECT_EQ(names(), expected);
  EXPECT_EQ(read_file(root() / "kept" / "precious"), "keep me");
  EXPECT_TRUE(fs::is_symlink(root() / "quillo-shot-link"));
  if (as_root) {
    EXPECT_EQ(read_file(root() / "quillo-shot-Zz98Yx" / "shot.jpg"), "theirs");
  }
}

TEST_F(LeftOverDirs, ADirectoryOfAnotherOwnerStays) {
  file(root() / "quillo-shot-Ab12Cd" / "shot.jpg");
  remove_left_over_dirs(root(), "quillo-shot-", ::geteuid() + 1);
  EXPECT_EQ(names(), (std::set<std::string>{"kept", "quillo-shot-Ab12Cd"}));
  EXPECT_TRUE(fs::exists(root() / "quillo-shot-Ab12Cd" / "shot.jpg"));
}

}  // namespace
}  // namespace quillo::testing
