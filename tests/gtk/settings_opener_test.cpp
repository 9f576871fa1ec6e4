#include "platform/gtk/settings_opener.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "platform/gtk/desktop_notifications.h"

namespace quillo::gtk {
namespace {

using namespace std::chrono_literals;

class SettingsOpener : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::path(::testing::TempDir()) / "opener-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // A program that runs `body` (a shell script) and writes its arguments to "<name>.args".
  std::string program(const std::string& name, const std::string& body) {
    const auto path = dir_ / name;
    std::ofstream(path) << "#!/bin/sh\necho \"$@\" > '" << (dir_ / (name + ".args")).string() << "'\n"
                        << body << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path.string();
  }
  std::string arguments(const std::string& name) {
    std::ifstream in(dir_ / (name + ".args"));
    std::string line;
    std::getline(in, line);
    return line;
  }

  std::filesystem::path dir_;
};

TEST_F(SettingsOpener, AProgramThatStaysOpenCountsAsStartedWithoutBeingAwaited) {
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(start_settings_program({{program("stays", "sleep 5"), "notifications"}}, 300ms));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
  EXPECT_EQ(arguments("stays"), "notifications");
}

TEST_F(SettingsOpener, TheNextProgramIsTriedWhenOneIsMissingOrFailsAtOnce) {
  const auto missing = (dir_ / "not-installed").string();
  EXPECT_TRUE(start_settings_program(
      {{missing}, {program("fails", "exit 3")}, {program("hands-over", "exit 0"), "kcm_notifications"}}, 2s));
  EXPECT_EQ(arguments("hands-over"), "kcm_notifications");
  EXPECT_FALSE(start_settings_program({{missing}, {program("fails-too", "exit 1")}}, 2s));
  EXPECT_FALSE(start_settings_program({}, 2s));
}

TEST(DesktopNotificationBody, IsEscapedOnlyForAServerThatReadsMarkup) {
  EXPECT_EQ(body_for_server("Steep <b>4</b> & enjoy", true), "Steep &lt;b&gt;4&lt;/b&gt; &amp; enjoy");
  EXPECT_EQ(body_for_server("Steep <b>4</b> & enjoy", false), "Steep <b>4</b> & enjoy");
}

}  // namespace
}  // namespace quillo::gtk
