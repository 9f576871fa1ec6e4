#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#include "support/base64.h"
#include "support/test_app.h"
#include "support/test_signer.h"
#include "update/release_verification.h"

namespace quillo {
namespace {

using testing::bytes_of;
using testing::read_file;
using testing::TempDir;

constexpr char kArchive[] = "a release archive\n";

// Signatures made by the minisign tool itself, with key pairs made for this test.
class MinisignTool : public ::testing::Test {
 protected:
  void SetUp() override {
    write(dir.path() / "archive.tar.gz", kArchive);
    make_key("one");
    make_key("other");
  }

  static void write(const std::filesystem::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  int run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1 </dev/null").c_str());
  }
  void make_key(const std::string& name) {
    const auto base = dir.path() / name;
    ASSERT_EQ(run("minisign -G -W -p '" + base.string() + ".pub' -s '" + base.string() + ".key'"), 0)
        << "the minisign tool is needed";
  }
  std::string public_key(const std::string& name) {
    return base64_encode(bytes_of(read_file(dir.path() / (name + ".pub"))));
  }
  // Base64 of the signature file minisign makes; `legacy` makes a plain (not prehashed) signature.
  std::string sign(const std::string& trusted_comment, bool legacy) {
    const auto archive = dir.path() / "archive.tar.gz";
    const auto signature = dir.path() / "archive.minisig";
    EXPECT_EQ(
        run(std::string("minisign -S") + (legacy ? " -l" : "") + " -s '" + (dir.path() / "one.key").string() +
            "' -m '" + archive.string() + "' -x '" + signature.string() + "' -t '" + trusted_comment + "'"),
        0);
    return base64_encode(bytes_of(read_file(signature)));
  }

  TempDir dir;
};

TEST_F(MinisignTool, SignaturesAreAcceptedOnlyForTheRightKeyArchiveAndVersion) {
  const auto replace_in_signature = [](std::string signature, std::string_view from, std::string_view to) {
    auto file = base64_decode_strict(signature);
    std::string text(file->begin(), file->end());
    text.replace(text.find(from), from.size(), to);
    return base64_encode(bytes_of(text));
  };
  struct Case {
    std::string name;
    std::string key;
    std::string signature;
    std::string archive;
    bool accepted;
  };
  const std::string good = sign("timestamp:1\tfile:archive.tar.gz\tversion:1.0.3", false);
  const std::vector<Case> cases = {
      {"prehashed", "one", good, kArchive, true},
      {"plain", "one", sign("timestamp:1\tversion:1.0.3", true), kArchive, true},
      {"version with a leading v", "one", sign("version:v1.0.3", false), kArchive, true},
      {"another key's id", "other", good, kArchive, false},
      {"a flipped archive byte", "one", good, "a relEase archive\n", false},
      {"an altered trusted comment", "one", replace_in_signature(good, "version:1.0.3", "version:1.0.4"),
       kArchive, false},
      {"no version field", "one", sign("timestamp:1\tfile:archive.tar.gz", false), kArchive, false},
      {"another version", "one", sign("timestamp:1\tversion:1.0.4", false), kArchive, false},
      {"not a signature", "one", base64_encode(bytes_of("untrusted comment: x\n")), kArchive, false},
  };
  for (const Case& c : cases) {
    UpdaterSettings settings;
    settings.pubkey = public_key(c.key);
    const UpdateRecord record{"1.0.3", "https://h.example/a.tar.gz", c.signature};
    EXPECT_EQ(verify_release(settings, record, bytes_of(c.archive)).ok(), c.accepted) << c.name;
  }
}

TEST_F(MinisignTool, TheVersionIsOnlyAskedForWhenRequired) {
  UpdaterSettings settings;
  settings.pubkey = public_key("one");
  settings.require_signed_version = false;
  const UpdateRecord record{"1.0.3", "https://h.example/a.tar.gz", sign("timestamp:1", false)};
  EXPECT_TRUE(verify_release(settings, record, bytes_of(kArchive)).ok());
}

TEST(TrustedComment, NamesTheVersionInATabSeparatedField) {
  const std::vector<std::tuple<std::string, std::string, bool>> cases = {
      {"version:1.0.3", "1.0.3", true},
      {"timestamp:1\tversion:v1.0.3\tfile:x", "1.0.3", true},
      {"version:1.0.3+build.1", "1.0.3+build.1", true},
      {"version:1.0.3+build.1", "1.0.3", false},
      {"version:nightly", "nightly", true},
      {"version:1.0.3", "", false},
      {"the version:1.0.3", "1.0.3", false},
      {"version 1.0.3", "1.0.3", false},
  };
  for (const auto& [comment, version, expected] : cases)
    EXPECT_EQ(trusted_comment_names_version(comment, version), expected) << comment << " / " << version;
}

}  // namespace
}  // namespace quillo
