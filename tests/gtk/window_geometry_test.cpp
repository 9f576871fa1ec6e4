#include "platform/gtk/window_geometry.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace quillo::gtk {
namespace {

class WindowGeometryFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("quillo-geometry-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    file_ = dir_ / ".window-state.json";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  void write(const std::string& text) { std::ofstream(file_) << text; }

  std::filesystem::path dir_;
  std::filesystem::path file_;
};

TEST_F(WindowGeometryFile, SavesAndReadsBackEveryProperty) {
  const WindowGeometry geometry{900, 700, 40, -20, true, false, true};
  ASSERT_TRUE(save_window_geometry(file_, "main", geometry));
  const auto read = read_window_geometries(file_);
  ASSERT_EQ(read.count("main"), 1u);
  EXPECT_EQ(read.at("main"), geometry);
  EXPECT_FALSE(std::filesystem::exists(file_.string() + ".tmp"));
}

TEST_F(WindowGeometryFile, KeepsTheOtherWindowsEntries) {
  ASSERT_TRUE(
      save_window_geometry(file_, "other", {500, 400, std::nullopt, std::nullopt, false, true, false}));
  ASSERT_TRUE(save_window_geometry(file_, "main", {1280, 820, 0, 0, false, true, false}));
  ASSERT_TRUE(save_window_geometry(file_, "main", {1000, 800, 5, 6, false, true, false}));
  const auto read = read_window_geometries(file_);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read.at("other").width, 500);
  EXPECT_FALSE(read.at("other").x.has_value());
  EXPECT_EQ(read.at("main").width, 1000);
  EXPECT_EQ(read.at("main").y, 6);
}

TEST_F(WindowGeometryFile, MissingOrMalformedFilesGiveNothing) {
  EXPECT_TRUE(read_window_geometries(file_).empty());
  for (const char* text : {"", "garbage", "[]", "{\"main\": 3}"}) {
    write(text);
    EXPECT_TRUE(read_window_geometries(file_).empty()) << text;
  }
}

TEST_F(WindowGeometryFile, SkipsBrokenEntriesAndDefaultsMissingFlags) {
  write(R"({"bad": {"width": -5, "height": 10},
            "huge": {"width": 99999999, "height": 10},
            "half": {"width": 800, "height": 600, "x": 10},
            "main": {"width": 800, "height": 600, "x": 10, "y": 20, "maximized": "yes"}})");
  const auto read = read_window_geometries(file_);
  EXPECT_EQ(read.count("bad"), 0u);
  EXPECT_EQ(read.count("huge"), 0u);
  ASSERT_EQ(read.count("half"), 1u);
  EXPECT_FALSE(read.at("half").x.has_value());  // a position needs both coordinates
  ASSERT_EQ(read.count("main"), 1u);
  EXPECT_FALSE(read.at("main").maximized);
  EXPECT_TRUE(read.at("main").decorations);
  EXPECT_EQ(read.at("main").x, 10);
}

TEST_F(WindowGeometryFile, ReplacesAMalformedFileWhenSaving) {
  write("{broken");
  ASSERT_TRUE(save_window_geometry(file_, "main", {800, 600, 1, 2, false, true, false}));
  EXPECT_EQ(read_window_geometries(file_).size(), 1u);
}

TEST_F(WindowGeometryFile, ReportsAFolderThatCannotBeWritten) {
  const WindowGeometry geometry{800, 600, std::nullopt, std::nullopt, false, true, false};
  EXPECT_FALSE(save_window_geometry(dir_ / "missing" / ".window-state.json", "main", geometry));
}

}  // namespace
}  // namespace quillo::gtk

namespace quillo::gtk {
namespace {

TEST_F(WindowGeometryFile, AFileNestedTooDeeplyIsMalformedAndIsReplacedOnSave) {
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  write(R"({"main":{"width":900,"height":700},"other":)" + deep + "}");
  EXPECT_TRUE(read_window_geometries(file_).empty());
  ASSERT_TRUE(save_window_geometry(file_, "bar", {600, 80, std::nullopt, std::nullopt, false, false, false}));
  const auto read = read_window_geometries(file_);
  EXPECT_EQ(read.size(), 1u);
  EXPECT_EQ(read.count("bar"), 1u);
}

TEST_F(WindowGeometryFile, NestingWithinTheLimitStillReads) {
  write(R"({"main":{"width":900,"height":700},"other":[[[[[[[[{"x":[]}]]]]]]]]})");
  const auto read = read_window_geometries(file_);
  ASSERT_EQ(read.count("main"), 1u);
  EXPECT_EQ(read.at("main").width, 900);
  ASSERT_TRUE(save_window_geometry(file_, "bar", {600, 80, std::nullopt, std::nullopt, false, false, false}));
  EXPECT_EQ(read_window_geometries(file_).size(), 2u);
}

}  // namespace
}  // namespace quillo::gtk
