#include <archive.h>
#include <archive_entry.h>
#include <elf.h>
#include <gtest/gtest.h>
#include <link.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>

#include "support/bundle_archive.h"
#include "support/installed_files.h"
#include "support/test_app.h"

namespace quillo {
namespace {

using testing::read_file;
using testing::TempDir;

enum class Kind { file, directory, symlink, hardlink, device };

struct Entry {
  std::string path;
  Kind kind = Kind::file;
  std::string content;  // a file's bytes, or the target of a link
  mode_t mode = 0;      // 0: 0755 for a directory, 0644 for a file
};

la_ssize_t append_to(archive*, void* out, const void* bytes, size_t size) {
  auto& buffer = *static_cast<std::vector<uint8_t>*>(out);
  const auto* begin = static_cast<const uint8_t*>(bytes);
  buffer.insert(buffer.end(), begin, begin + size);
  return static_cast<la_ssize_t>(size);
}

std::vector<uint8_t> tar_gz(const std::vector<Entry>& entries) {
  std::vector<uint8_t> out;
  archive* writer = archive_write_new();
  archive_write_add_filter_gzip(writer);
  archive_write_set_format_pax_restricted(writer);
  archive_write_open(writer, &out, nullptr, append_to, nullptr);
  for (const Entry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    archive_entry_set_perm(entry, e.mode ? e.mode : e.kind == Kind::directory ? 0755 : 0644);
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
  return out;
}

// The ELF header of the running test program: an executable this machine runs, as far as a header tells.
std::string elf_header() {
  std::string header(sizeof(ElfW(Ehdr)), '\0');
  std::ifstream("/proc/self/exe", std::ios::binary)
      .read(header.data(), static_cast<std::streamsize>(header.size()));
  return header;
}

std::string elf_for_another_machine() {
  std::string header = elf_header();
  ElfW(Ehdr) fields;
  std::memcpy(&fields, header.data(), sizeof fields);
  fields.e_machine = fields.e_machine == EM_S390 ? EM_X86_64 : EM_S390;
  std::memcpy(header.data(), &fields, sizeof fields);
  return header;
}

// The archive's list of its own files: every entry but the directories, below the top-level directory.
Entry list_of(const std::vector<Entry>& entries) {
  std::string list;
  std::string top;
  for (const Entry& e : entries) {
    const size_t slash = e.path.find('/');
    if (top.empty()) top = e.path.substr(0, slash);
    if (e.kind != Kind::directory && slash != std::string::npos) list += e.path.substr(slash + 1) + "\n";
  }
  list += std::string(kInstalledFilesList) + "\n";
  return {top + "/" + std::string(kInstalledFilesList), Kind::file, list};
}

// Bytes that do not compress, so that a cut through the compressed archive falls inside them.
std::string noise(size_t size) {
  std::string bytes(size, '\0');
  uint32_t state = 12345;
  for (char& byte : bytes) {
    state = state * 1103515245 + 12345;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

std::vector<Entry> with_list(std::vector<Entry> entries) {
  entries.push_back(list_of(entries));
  return entries;
}

const Entry kTop{"q/", Kind::directory, ""};
const Entry kExecutable{"q/bin/quillo", Kind::file, elf_header(), 0755};

// A release as `cmake --install` lays it out, with `extra` entries (listed too).
std::vector<uint8_t> release_with(std::vector<Entry> extra) {
  std::vector<Entry> entries{kTop, kExecutable};
  entries.insert(entries.end(), extra.begin(), extra.end());
  return tar_gz(with_list(entries));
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

void write(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

class BundleArchive : public ::testing::Test {
 protected:
  void SetUp() override {
    write(installation / "bin" / "quillo", "old executable");
    write(installation / "old-only", "gone after an update");
    write(installation / kInstalledFilesList, "bin/quillo\nold-only\nshare/quillo/installed-files\n");
  }
  // What lies beside the installation.
  std::vector<std::string> parent_entries() {
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(dir.path()))
      names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir dir;
  std::filesystem::path installation = dir.path() / "quillo";
};

TEST_F(BundleArchive, AGoodArchiveReplacesTheInstallation) {
  const auto archive = tar_gz(with_list({
      {"quillo-1.0.3/", Kind::directory, ""},
      {"quillo-1.0.3/bin/quillo", Kind::file, elf_header(), 0755},
      {"quillo-1.0.3/share/quillo/notes.txt", Kind::file, "notes"},
      {"quillo-1.0.3/share/quillo/current", Kind::symlink, "../../bin/quillo"},
  }));
  const auto before = snapshot(installation);
  auto kept = replace_installation(archive, installation, "bin/quillo");
  ASSERT_TRUE(kept.ok()) << kept.error();
  EXPECT_EQ(
      snapshot(installation),
      (std::map<std::string, std::string>{
          {"bin", "dir"},
          {"bin/quillo", "file " + elf_header()},
          {"share", "dir"},
          {"share/quillo", "dir"},
          {"share/quillo/current", "link ../../bin/quillo"},
          {"share/quillo/installed-files",
           "file bin/quillo\nshare/quillo/notes.txt\nshare/quillo/current\nshare/quillo/installed-files\n"},
          {"share/quillo/notes.txt", "file notes"},
      }));
  // The earlier one is kept beside it, under the name of an update's tree, until it is discarded.
  EXPECT_EQ(kept->installation, installation);
  EXPECT_EQ(snapshot(kept->kept), before);
  EXPECT_EQ(kept->kept.parent_path(), dir.path());
  EXPECT_TRUE(kept->kept.filename().string().starts_with(".quillo.update-"));
  discard(*kept);
  EXPECT_EQ(parent_entries(), std::vector<std::string>{"quillo"});
  // The new installation is one the next update accepts.
  EXPECT_TRUE(check_installable(installation).ok()) << check_installable(installation).error();
}

TEST_F(BundleArchive, TheEarlierInstallationIsPutBackWhole) {
  const auto before = snapshot(installation);
  auto kept =
      replace_installation(release_with({{"q/share/new", Kind::file, "new"}}), installation, "bin/quillo");
  ASSERT_TRUE(kept.ok()) << kept.error();
  ASSERT_NE(snapshot(installation), before);
  ASSERT_TRUE(put_back(*kept).ok());
  EXPECT_EQ(snapshot(installation), before);
  EXPECT_EQ(parent_entries(), std::vector<std::string>{"quillo"});
}

TEST_F(BundleArchive, TheKeptInstallationIsNoLeftoverUntilItsLockIsGone) {
  auto kept = replace_installation(release_with({}), installation, "bin/quillo");
  ASSERT_TRUE(kept.ok()) << kept.error();
  const std::string kept_name = kept->kept.filename().string();
  // Another instance's clean-up, while this process has not yet re-executed.
  remove_leftovers(installation);
  EXPECT_EQ(parent_entries(), (std::vector<std::string>{kept_name, "quillo"}));
  // The re-execution closes the lock; the clean-up of the version that started then removes the tree.
  kept->lock = FileDescriptor();
  remove_leftovers(installation);
  EXPECT_EQ(parent_entries(), std::vector<std::string>{"quillo"});
}

TEST_F(BundleArchive, TheReleaseCheckSeesTheUnpackedTreeAndItsRefusalLeavesTheInstallationUntouched) {
  const auto before = snapshot(installation);
  std::string seen;
  const auto outcome = replace_installation(release_with({}), installation, "bin/quillo",
                                            [&](const std::filesystem::path& fresh) -> Result<void> {
                                              EXPECT_EQ(fresh.parent_path(), dir.path());
                                              seen = read_file(fresh / "bin" / "quillo");
                                              return make_error("bin/quillo answered 1.0.2, not 1.0.3");
                                            });
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error(), "bin/quillo answered 1.0.2, not 1.0.3");
  EXPECT_EQ(seen, elf_header());
  EXPECT_EQ(snapshot(installation), before);
  EXPECT_EQ(parent_entries(), std::vector<std::string>{"quillo"});
}

TEST_F(BundleArchive, AFileWrittenIntoTheInstallationDuringTheUpdateRefusesItAndStays) {
  const auto outcome = replace_installation(release_with({}), installation, "bin/quillo",
                                            [&](const std::filesystem::path&) -> Result<void> {
                                              // Another program, between the first judgement and the swap.
                                              write(installation / "share" / "other" / "settings", "theirs");
                                              return {};
                                            });
  ASSERT_FALSE(outcome.ok());
  EXPECT_NE(outcome.error().find("share/other"), std::string::npos) << outcome.error();
  EXPECT_EQ(read_file(installation / "share" / "other" / "settings"), "theirs");
  EXPECT_EQ(read_file(installation / "bin" / "quillo"), "old executable");
  EXPECT_EQ(parent_entries(), std::vector<std::string>{"quillo"});
}

TEST_F(BundleArchive, LinksThatStayInsideAreKept) {
  const std::vector<std::vector<Entry>> cases = {
      {{"q/share/l", Kind::symlink, "../bin"}, {"q/share/up", Kind::symlink, "l/../share"}},
      {{"q/a/b/l", Kind::symlink, "../.."}, {"q/down", Kind::symlink, "a/b/l/bin/quillo"}},
      // Dangling, but inside wherever its target appears.
      {{"q/later", Kind::symlink, "missing/../bin/later"}},
      {{"q/share/later", Kind::symlink, "../not/yet/../there"}},
  };
  for (const auto& links : cases) {
    std::filesystem::remove_all(installation);
    SetUp();
    const auto outcome = replace_installation(release_with(links), installation, "bin/quillo");
    EXPECT_TRUE(outcome.ok()) << links.back().path << ": " << outcome.error();
  }
}

TEST_F(BundleArchive, ABadArchiveLeavesTheInstallationUntouched) {
  std::vector<Entry> listed_then_big = with_list({kTop, kExecutable, {"q/big", Kind::file, noise(100000)}});
  std::rotate(listed_then_big.begin() + 2, listed_then_big.begin() + 3, listed_then_big.end());
  auto truncated = tar_gz(listed_then_big);
  truncated.resize(truncated.size() / 2);
  std::vector<Entry> unlisted = with_list({kTop, kExecutable});
  unlisted.push_back({"q/share/extra", Kind::file, "x"});
  std::vector<Entry> listed_but_missing = with_list({kTop, kExecutable, {"q/share/gone", Kind::file, "x"}});
  listed_but_missing.erase(listed_but_missing.begin() + 2);
  std::vector<Entry> too_many{kTop, kExecutable};
  for (int i = 0; i < 200000; ++i)
    too_many.push_back({"q/e/" + std::to_string(i), Kind::file, ""});

  struct Case {
    std::string name;
    std::vector<uint8_t> archive;
  };
  const std::vector<Case> cases = {
      {"escaping by ..", release_with({{"q/../../escaped", Kind::file, "x"}})},
      {"an absolute path", release_with({{"/tmp/escaped", Kind::file, "x"}})},
      {"a link out of the tree", release_with({{"q/bin/out", Kind::symlink, "../../.."}})},
      {"an absolute link", release_with({{"q/bin/out", Kind::symlink, "/etc"}})},
      {"a link that leaves through another link",
       release_with({{"q/here", Kind::symlink, "."}, {"q/out", Kind::symlink, "here/.."}})},
      {"a link chain that leaves once its target exists",
       release_with({{"q/a/b/c/d/e/f/l", Kind::symlink, "../../../../../.."},
                     {"q/up", Kind::symlink, "a/b/c/d/e/f/l/../../../../../../../some/outside/path"}})},
      {"a link chain that leaves, its parts unpacked in reverse",
       release_with({{"q/up", Kind::symlink, "a/l/../../outside"}, {"q/a/l", Kind::symlink, ".."}})},
      {"links that loop", release_with({{"q/x", Kind::symlink, "y"}, {"q/y", Kind::symlink, "x"}})},
      {"a write through a link", tar_gz(with_list({kTop, {"q/bin", Kind::symlink, "."}, kExecutable}))},
      {"a hard link", release_with({{"q/bin/again", Kind::hardlink, "q/bin/quillo"}})},
      {"a device file", release_with({{"q/null", Kind::device, ""}})},
      {"a truncated gzip", truncated},
      {"two top-level directories", release_with({{"r/x", Kind::file, "x"}})},
      {"a file at the top level", tar_gz({{"quillo", Kind::file, "x"}})},
      {"no executable", tar_gz(with_list({kTop, {"q/readme", Kind::file, "x"}}))},
      {"a bin/quillo its owner may not execute",
       tar_gz(with_list({kTop, {"q/bin/quillo", Kind::file, elf_header(), 0644}}))},
      {"an empty bin/quillo", tar_gz(with_list({kTop, {"q/bin/quillo", Kind::file, "", 0755}}))},
      {"a bin/quillo that is no ELF file",
       tar_gz(with_list({kTop, {"q/bin/quillo", Kind::file, "#!/bin/sh\nexit 0\n", 0755}}))},
      {"a bin/quillo for another machine",
       tar_gz(with_list({kTop, {"q/bin/quillo", Kind::file, elf_for_another_machine(), 0755}}))},
      {"a bin/quillo that is a link", tar_gz(with_list({kTop,
                                                        {"q/bin/quillo-1", Kind::file, elf_header(), 0755},
                                                        {"q/bin/quillo", Kind::symlink, "quillo-1"}}))},
      {"no list of its files", tar_gz({kTop, kExecutable})},
      {"a file its list does not name", tar_gz(unlisted)},
      {"a listed file missing", tar_gz(listed_but_missing)},
      {"200,000 entries", tar_gz(with_list(too_many))},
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

TEST_F(BundleArchive, OnlyADirectoryHoldingNothingButItsListedFilesIsReplaced) {
  const auto archive = release_with({});
  struct Case {
    std::string name;
    std::function<void()> spoil;
  };
  const std::vector<Case> cases = {
      {"another program's file", [&] { write(installation / "share/applications/other.desktop", "x"); }},
      {"the user's data", [&] { write(installation / "share/app.quillo.client/outbox.json", "[]"); }},
      {"an empty directory of its own", [&] { std::filesystem::create_directories(installation / "state"); }},
      {"a link to elsewhere",
       [&] { std::filesystem::create_directory_symlink(dir.path(), installation / "l"); }},
      {"a listed directory turned into a link",
       [&] {
         std::filesystem::rename(installation / "bin", dir.path() / "elsewhere");
         std::filesystem::create_directory_symlink(dir.path() / "elsewhere", installation / "bin");
       }},
      {"no list", [&] { std::filesystem::remove(installation / kInstalledFilesList); }},
      {"a list naming a path out of the tree",
       [&] { write(installation / kInstalledFilesList, "bin/quillo\nold-only\n../quillo-data/x\n"); }},
      {"a list naming an absolute path",
       [&] { write(installation / kInstalledFilesList, "bin/quillo\nold-only\n/etc/passwd\n"); }},
      {"a listed file missing", [&] { std::filesystem::remove(installation / "old-only"); }},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(installation);
    std::filesystem::remove_all(dir.path() / "elsewhere");
    SetUp();
    c.spoil();
    const auto before = snapshot(installation);
    EXPECT_FALSE(check_installable(installation).ok()) << c.name;
    EXPECT_FALSE(replace_installation(archive, installation, "bin/quillo").ok()) << c.name;
    EXPECT_EQ(snapshot(installation), before) << c.name;
  }
  std::filesystem::remove_all(installation);
  SetUp();
  EXPECT_TRUE(check_installable(installation).ok()) << check_installable(installation).error();
}

TEST_F(BundleArchive, AnInstallationTheUserCannotWriteIsAFailure) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes everywhere";
  const auto archive = release_with({});
  std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  EXPECT_FALSE(check_installable(installation).ok());
  EXPECT_FALSE(replace_installation(archive, installation, "bin/quillo").ok());
  std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
  EXPECT_EQ(read_file(installation / "bin" / "quillo"), "old executable");
}

TEST_F(BundleArchive, LeftoversOfEarlierInstallsAreRemovedAndNothingElse) {
  const auto make_tree = [&](const std::string& name) {
    write(dir.path() / name / "bin" / "quillo", "x");
    std::filesystem::create_directory_symlink(installation, dir.path() / name / "link-to-installation");
  };
  make_tree(".quillo.update-Ab3xYz");
  make_tree(".quillo.old-0aZ9qQ");
  // Names an install never gives, and things that are not a directory of ours.
  make_tree(".quillo.update-Ab3xY");
  make_tree(".quillo.update-Ab3xYz7");
  make_tree(".quillo.update-Ab3.Yz");
  make_tree(".other.update-Ab3xYz");
  make_tree("quillo.update-Ab3xYz");
  make_tree("kept-target");
  std::filesystem::create_directory_symlink(dir.path() / "kept-target", dir.path() / ".quillo.update-LnK123");
  write(dir.path() / ".quillo.update-File12", "a file");
  // One an install is working in.
  make_tree(".quillo.update-Busy12");
  const int busy = open((dir.path() / ".quillo.update-Busy12").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(busy, 0);
  ASSERT_EQ(flock(busy, LOCK_EX), 0);

  const auto installed = snapshot(installation);
  remove_leftovers(installation);
  close(busy);

  EXPECT_EQ(parent_entries(), (std::vector<std::string>{
                                  ".other.update-Ab3xYz", ".quillo.update-Ab3.Yz", ".quillo.update-Ab3xY",
                                  ".quillo.update-Ab3xYz7", ".quillo.update-Busy12", ".quillo.update-File12",
                                  ".quillo.update-LnK123", "kept-target", "quillo", "quillo.update-Ab3xYz"}));
  EXPECT_EQ(read_file(dir.path() / "kept-target" / "bin" / "quillo"), "x");
  EXPECT_EQ(snapshot(installation), installed);

  // An install clears them too.
  make_tree(".quillo.update-Again1");
  ASSERT_TRUE(replace_installation(release_with({}), installation, "bin/quillo").ok());
  EXPECT_FALSE(std::filesystem::exists(dir.path() / ".quillo.update-Again1"));
}

// What a killed install of a very deep release leaves: a chain of `depth` directories below `top`.
void make_chain(const std::filesystem::path& top, int depth) {
  std::filesystem::create_directory(top);
  int current = open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(current, 0);
  for (int level = 0; level < depth; ++level) {
    ASSERT_EQ(mkdirat(current, "d", 0755), 0);
    const int next = openat(current, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(current);
    ASSERT_GE(next, 0);
    current = next;
  }
  const int file = openat(current, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  EXPECT_GE(file, 0);
  close(file);
  close(current);
}

TEST_F(BundleArchive, AVeryDeepLeftoverIsRemovedUnderALowLimitOfOpenFiles) {
  make_chain(dir.path() / ".quillo.update-Deep12", 1900);
  struct rlimit limit;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  const struct rlimit lowered { 64, limit.rlim_max };
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
  remove_leftovers(installation);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
  EXPECT_EQ(parent_entries(), std::vector<std::string>{"quillo"});
}

TEST_F(BundleArchive, LeftoversOfAnotherUserStay) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a directory to another user";
  write(dir.path() / ".quillo.update-Other1" / "x", "x");
  ASSERT_EQ(chown((dir.path() / ".quillo.update-Other1").c_str(), 65534, 65534), 0);
  remove_leftovers(installation);
  EXPECT_EQ(read_file(dir.path() / ".quillo.update-Other1" / "x"), "x");
}

}  // namespace
}  // namespace quillo
