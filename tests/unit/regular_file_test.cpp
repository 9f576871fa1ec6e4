/*
 * Checks the bounded reader for regular files and the helper that moves a damaged file aside.
 * read_regular_file returns a FileRead that holds either the bytes or a problem. The problem names
 * a Kind (too_large, missing, not_regular or failed) and may carry an error number. keep_aside
 * renames a path to a free sibling name and returns that name.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "support/file_faults.h"
#include "support/keep_aside.h"
#include "support/regular_file.h"
#include "support/test_app.h"

namespace quillo::testing {
namespace {

using Kind = FileReadProblem::Kind;

void write_file(const std::filesystem::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

TEST(RegularFile, ReadsAWholeRegularFileUpToTheCap) {
  TempDir dir;
  // Five bytes that include a NUL and 0xFF, so the read must be binary and must not stop at a zero
  // byte. A cap of 5 admits the file, while a cap of 4 gives too_large.
  const std::string bytes("a\0b\xFFz", 5);
  write_file(dir.path() / "f", bytes);
  write_file(dir.path() / "empty", "");
  const FileRead read = read_regular_file(dir.path() / "f", 5, Symlinks::refuse);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.bytes, bytes);
  const FileRead empty = read_regular_file(dir.path() / "empty", 5, Symlinks::refuse);
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty.bytes, "");
  const FileRead over = read_regular_file(dir.path() / "f", 4, Symlinks::refuse);
  ASSERT_TRUE(over.problem);
  EXPECT_EQ(over.problem->kind, Kind::too_large);
}

TEST(RegularFile, NamesWhatStandsInTheWayOfAFile) {
  TempDir dir;
  write_file(dir.path() / "plain", "x");
  std::filesystem::create_directory(dir.path() / "directory");
  make_fifo(dir.path() / "fifo");  // with no writer: opening it must not wait for one
  std::filesystem::create_symlink(dir.path() / "plain", dir.path() / "link");
  struct Case {
    const char* name;
    Symlinks symlinks;
    std::optional<Kind> problem;
  };
  // A link counts as not_regular only under Symlinks::refuse; under follow it reads its target. A
  // path whose component is a plain file reports missing, not failed.
  const Case cases[] = {
      {"missing", Symlinks::follow, Kind::missing},
      {"plain/below", Symlinks::follow, Kind::missing},  // a path component that is a file
      {"directory", Symlinks::follow, Kind::not_regular},
      {"fifo", Symlinks::follow, Kind::not_regular},
      {"link", Symlinks::refuse, Kind::not_regular},
      {"link", Symlinks::follow, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FileRead read = read_regular_file(dir.path() / c.name, 1024, c.symlinks);
    ASSERT_EQ(read.problem.has_value(), c.problem.has_value());
    if (c.problem) {
      EXPECT_EQ(read.problem->kind, *c.problem);
    }
  }
}

TEST(RegularFile, AnErrorThatMayPassIsNotTakenForAMissingFile) {
  TempDir dir;
  write_file(dir.path() / "f", "x");
  FileRead read;
  {
    // Descriptors run out only inside this block, so the open fails with EMFILE. The read must
    // report failed rather than missing, and the read after the block succeeds.
    NoFreeFileDescriptors exhausted;
    read = read_regular_file(dir.path() / "f", 1024, Symlinks::refuse);
  }
  ASSERT_TRUE(read.problem);
  EXPECT_EQ(read.problem->kind, Kind::failed);
  EXPECT_EQ(read.problem->error_number, EMFILE);
  EXPECT_TRUE(read_regular_file(dir.path() / "f", 1024, Symlinks::refuse).ok());
}

TEST(KeepAside, EveryCopyIsKeptUnderAFreshName) {
  TempDir dir;
  const auto path = dir.path() / "state.json";
  const std::string contents[] = {"first", "second", "third"};
  for (const std::string& content : contents) {
    write_file(path, content);
    // Each call frees the original name, and the next write creates it again.
    ASSERT_TRUE(keep_aside(path).ok());
    EXPECT_FALSE(std::filesystem::exists(path));
  }
  // The first copy takes the bare .corrupt suffix; later copies take .1 and .2 because the earlier
  // names are already taken.
  EXPECT_EQ(read_file(dir.path() / "state.json.corrupt"), "first");
  EXPECT_EQ(read_file(dir.path() / "state.json.corrupt.1"), "second");
  EXPECT_EQ(read_file(dir.path() / "state.json.corrupt.2"), "third");
}

TEST(KeepAside, MovesADirectoryAsideToo) {
  TempDir dir;
  const auto path = dir.path() / "state.json";
  std::filesystem::create_directory(path);
  std::filesystem::create_directory(dir.path() / "state.json.corrupt");  // an earlier copy, empty
  const auto aside = keep_aside(path);
  ASSERT_TRUE(aside.ok()) << aside.error();
  // The existing .corrupt directory is skipped, so the new name is .corrupt.1, and the directory
  // is moved as a whole.
  EXPECT_EQ(*aside, dir.path() / "state.json.corrupt.1");
  EXPECT_TRUE(std::filesystem::is_directory(*aside));
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace quillo::testing
