// The list of Quillo's files that `cmake --install` writes, on a real installation made from this build.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/bundle_archive.h"
#include "support/installed_files.h"
#include "support/test_app.h"

namespace quillo {
namespace {

using testing::read_file;
using testing::TempDir;

int install_build_into(const std::filesystem::path& prefix) {
  const std::string command = std::string("'") + QUILLO_CMAKE_COMMAND + "' --install '" + QUILLO_BUILD_DIR +
                              "' --prefix '" + prefix.string() + "' >/dev/null 2>&1 </dev/null";
  return std::system(command.c_str());
}

void write(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

constexpr char kFreshList[] = "bin/quillo\nbin/quillo-update-check\nshare/quillo/installed-files\n";

TEST(InstalledFilesList, ListsWhatTheInstallLaidOut) {
  TempDir dir;
  const auto prefix = dir.path() / "quillo";
  ASSERT_EQ(install_build_into(prefix), 0);
  EXPECT_EQ(read_file(prefix / kInstalledFilesList), kFreshList);
  EXPECT_TRUE(check_installable(prefix).ok()) << check_installable(prefix).error();
}

TEST(InstalledFilesList, AnInstallOverAnEarlierVersionKeepsItsFilesListed) {
  TempDir dir;
  const auto prefix = dir.path() / "quillo";
  ASSERT_EQ(install_build_into(prefix), 0);
  // The earlier version had files this one lacks; its list names some that are gone by now, and names
  // that do not lie inside the installation.
  write(prefix / "share/quillo/earlier-notes.txt", "notes of the earlier version");
  write(prefix / "lib/quillo/earlier.so", "a library of the earlier version");
  std::filesystem::create_symlink("earlier.so", prefix / "lib/quillo/earlier-link.so");
  write(dir.path() / "beside", "not Quillo's");
  std::ofstream(prefix / kInstalledFilesList, std::ios::app)
      << "share/quillo/earlier-notes.txt\nlib/quillo/earlier.so\nlib/quillo/earlier-link.so\n"
         "share/quillo/since-removed\n../beside\n/etc/hostname\nshare/../../beside\n./bin/quillo\n\n";
  ASSERT_FALSE(check_installable(prefix).ok()) << "the earlier list names a file that is gone";

  ASSERT_EQ(install_build_into(prefix), 0);
  EXPECT_EQ(read_file(prefix / kInstalledFilesList),
            "bin/quillo\nbin/quillo-update-check\nlib/quillo/earlier-link.so\nlib/quillo/earlier.so\n"
            "share/quillo/earlier-notes.txt\nshare/quillo/installed-files\n");
  EXPECT_TRUE(check_installable(prefix).ok()) << check_installable(prefix).error();

  // Once the earlier files are gone, the next install lists only its own again.
  std::filesystem::remove_all(prefix / "lib");
  std::filesystem::remove(prefix / "share/quillo/earlier-notes.txt");
  ASSERT_EQ(install_build_into(prefix), 0);
  EXPECT_EQ(read_file(prefix / kInstalledFilesList), kFreshList);
  EXPECT_TRUE(check_installable(prefix).ok()) << check_installable(prefix).error();
}

}  // namespace
}  // namespace quillo
