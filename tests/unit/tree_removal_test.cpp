#include "support/tree_removal.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/test_app.h"

namespace quillo {
namespace {

using testing::read_file;
using testing::TempDir;

void write(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

TEST(TreeRemoval, ATreeGoesWholeAndNothingItLinksTo) {
  TempDir dir;
  const auto tree = dir.path() / "tree";
  const auto outside = dir.path() / "outside";
  write(outside / "kept", "kept");
  write(tree / "a" / "b" / "c" / "file", "x");
  write(tree / "a" / "file", "x");
  std::filesystem::create_directories(tree / "a" / "empty" / "also-empty");
  for (int i = 0; i < 50; ++i)
    write(tree / "wide" / std::to_string(i) / "file", "x");
  std::filesystem::create_directory_symlink(outside, tree / "a" / "b" / "to-outside");
  std::filesystem::create_symlink(outside / "kept", tree / "to-file");
  std::filesystem::create_symlink(dir.path() / "nowhere", tree / "dangling");

  ASSERT_TRUE(remove_tree(tree).ok()) << remove_tree(tree).error();
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(tree)));
  EXPECT_EQ(read_file(outside / "kept"), "kept");
}

TEST(TreeRemoval, ALinkOrAFileIsRemovedItselfAndNothingThereIsNoFailure) {
  TempDir dir;
  const auto outside = dir.path() / "outside";
  write(outside / "kept", "kept");
  std::filesystem::create_directory_symlink(outside, dir.path() / "link");
  write(dir.path() / "file", "x");

  EXPECT_TRUE(remove_tree(dir.path() / "link").ok());
  EXPECT_TRUE(remove_tree(dir.path() / "file").ok());
  EXPECT_TRUE(remove_tree(dir.path() / "nothing").ok());
  EXPECT_EQ(std::vector<std::filesystem::path>(std::filesystem::directory_iterator(dir.path()), {}),
            std::vector<std::filesystem::path>{outside});
  EXPECT_EQ(read_file(outside / "kept"), "kept");
}

}  // namespace
}  // namespace quillo
