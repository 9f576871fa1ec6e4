#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fstream>
#include <map>

#include "support/bundle_archive.h"
#include "support/test_app.h"
#include "support/test_signer.h"

namespace quillo {
namespace {

using testing::read_file;
using testing::TempDir;

enum class Kind { file, directory, symlink, hardlink, device };

struct Entry {
  std::string path;
  Kind kind = Kind::file;
  std::string content;  // a file's bytes, or the target of a link
};

std::vector<uint8_t> tar_gz(const std::vector<Entry>& entries) {
  std::vector<uint8_t> out(1 << 20);
  size_t used = 0;
  archive* writer = archive_write_new();
  archive_write_add_filter_gzip(writer);
  archive_write_set_format_pax_restricted(writer);
  archive_write_open_memory(writer, out.data(), out.size(), &used);
  for (const Entry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    archive_entry_set_perm(entry, e.kind == Kind::directory ? 0755 : 0644);
    switch (e.kind) {
      case Kind::file:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
        break;
      case Kind::directory:
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
      case Kind::symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.content.c_str());
        break;
      case Kind::hardlink:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.content.c_str());
        break;
      case Kind::device:
        archive_entry_set_filetype(entry, AE_IFCHR);
        archive_entry_set_rdev(entry, makedev(1, 3));
        break;
    }
    archive_write_header(writer, entry);
    if (e.kind == Kind::file) archive_write_data(writer, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  archive_write_close(writer);
  archive_write_free(writer);
  out.resize(used);
  return out;
}

// Every path below `root` with its kind and content, to compare trees byte for byte.
std::map<std::string, std::string> snapshot(const std::filesystem::path& root) {
  std::map<std::string, std::string> tree;
  for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
    const std::string path = item.path().lexically_relative(root).string();
    if (item.is_symlink()) {
      tree[path] = "link " + std::filesystem::read_symlink(item.path()).string();
    } else if (item.is_directory()) {
      tree[path] = "dir";
    } else {
      tree[path] = "file " + read_file(item.path());
    }
  }
  return tree;
}

class BundleArchive : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(installation / "bin");
    std::ofstream(installation / "bin" / "quillo") << "old executable";
    std::ofstream(installation / "old-only") << "gone after an update";
  }
  // What lies beside the installation: nothing but the installation itself.
  std::vector<std::string> parent_entries() {
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(dir.path()))
      names.push_back(item.path().filename().string());
    return names;
  }

  TempDir dir;
  std::filesystem::path installation = dir.path() / "quillo";
};

TEST_F(BundleArchive, AGoodArchiveReplacesTheInstallation) {
  const auto archive = tar_gz({
      {"quillo-1.0.3/", Kind::directory, ""},
      {"quillo-1.0.3/bin/quillo", Kind::file, "new executable"},
      {"quillo-1.0.3/share/quillo/notes.txt", Kind::file, "notes"},
      {"quillo-1.0.3/share/quillo/current", Kind::symlink, "../../bin/quillo"},
  });
  ASSERT_TRUE(replace_installation(archive, installation, "bin/quillo").ok());
  EXPECT_EQ(snapshot(installation), (std::map<std::string, std::string>{
                                        {"bin", "dir"},
                                        {"bin/quillo", "file new executable"},
                                        {"share", "dir"},
                                        {"share/quillo", "dir"},
                                        {"share/quillo/current", "link ../../bin/quillo"},
                                        {"share/quillo/notes.txt", "file notes"},
                                    }));
  EXPECT_EQ(parent_entries(), std::vector<std::string>{"quillo"});
}

TEST_F(BundleArchive, ABadArchiveLeavesTheInstallationUntouched) {
  const Entry top{"q/", Kind::directory, ""};
  const Entry executable{"q/bin/quillo", Kind::file, "new executable"};
  auto truncated = tar_gz({top, executable, {"q/big", Kind::file, std::string(100000, 'x')}});
  truncated.resize(truncated.size() / 2);
  struct Case {
    std::string name;
    std::vector<uint8_t> archive;
  };
  const std::vector<Case> cases = {
      {"escaping by ..", tar_gz({top, executable, {"q/../../escaped", Kind::file, "x"}})},
      {"an absolute path", tar_gz({top, executable, {"/tmp/escaped", Kind::file, "x"}})},
      {"a link out of the tree", tar_gz({top, executable, {"q/bin/out", Kind::symlink, "../../.."}})},
      {"an absolute link", tar_gz({top, executable, {"q/bin/out", Kind::symlink, "/etc"}})},
      {"a link that leaves through another link",
       tar_gz({top, executable, {"q/here", Kind::symlink, "."}, {"q/out", Kind::symlink, "here/.."}})},
      {"a write through a link", tar_gz({top, {"q/bin", Kind::symlink, "."}, executable})},
      {"a hard link", tar_gz({top, executable, {"q/bin/again", Kind::hardlink, "q/bin/quillo"}})},
      {"a device file", tar_gz({top, executable, {"q/null", Kind::device, ""}})},
      {"a truncated gzip", truncated},
      {"two top-level directories", tar_gz({top, executable, {"r/x", Kind::file, "x"}})},
      {"a file at the top level", tar_gz({{"quillo", Kind::file, "x"}})},
      {"no executable", tar_gz({top, {"q/readme", Kind::file, "x"}})},
      {"not gzip", std::vector<uint8_t>{'n', 'o', 't'}},
      {"empty", {}},
  };
  const auto before = snapshot(installation);
  for (const Case& c : cases) {
    EXPECT_FALSE(replace_installation(c.archive, installation, "bin/quillo").ok()) << c.name;
    EXPECT_EQ(snapshot(installation), before) << c.name;
    EXPECT_EQ(parent_entries(), std::vector<std::string>{"quillo"}) << c.name;
  }
}

TEST_F(BundleArchive, AnInstallationTheUserCannotWriteIsAFailure) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes everywhere";
  const auto archive = tar_gz({{"q/bin/quillo", Kind::file, "new"}});
  std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  EXPECT_FALSE(replace_installation(archive, installation, "bin/quillo").ok());
  std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
  EXPECT_EQ(read_file(installation / "bin" / "quillo"), "old executable");
}

}  // namespace
}  // namespace quillo
