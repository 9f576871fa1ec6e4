// Quillo and its update-check program: what they say to each other, and how Quillo runs the program.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/file_descriptor.h"
#include "support/test_app.h"
#include "support/test_signer.h"
#include "tray/tray.h"
#include "update/parked_update.h"
#include "update/program_release_fetcher.h"
#include "update/update_check.h"
#include "update/update_check_protocol.h"

namespace quillo {
namespace {

using namespace std::chrono_literals;
using testing::bytes_of;
using testing::read_file;
using testing::TempDir;
using testing::TestApp;
using testing::TestSigner;

UpdaterSettings sample_settings() {
  UpdaterSettings settings;
  settings.endpoints = {"https://one.example/desktop/update-{{target}}-{{arch}}.json",
                        "https://two.example/desktop/update-{{target}}-{{arch}}.json"};
  settings.pubkey = "cHVibGljIGtleQ==";
  settings.require_signed_version = true;
  settings.current = Version{1, 0, 2, "", ""};
  settings.arch = "x86_64";
  return settings;
}

bool same_check(const UpdaterSettings& a, const UpdaterSettings& b) {
  return a.endpoints == b.endpoints && a.pubkey == b.pubkey &&
         a.require_signed_version == b.require_signed_version && a.current == b.current &&
         a.target == b.target && a.arch == b.arch;
}

TEST(UpdateCheckProtocol, SettingsArriveAsTheyWereSent) {
  std::vector<UpdaterSettings> cases(4, sample_settings());
  cases[1].current = Version{1, 0, 3, "rc.1", "build.7"};  // the running version, whatever it is
  cases[2].require_signed_version = false;
  cases[3].endpoints = {"https://only.example/u.json?a=\"b\"&c=\\d\u00e9"};
  cases[3].arch = "aarch64";
  for (const UpdaterSettings& sent : cases) {
    const std::string text = update_settings_text(sent);
    EXPECT_LE(text.size(), kMaxUpdateSettingsBytes);
    auto received = parse_update_settings(text);
    ASSERT_TRUE(received.ok()) << text << ": " << received.error();
    EXPECT_TRUE(same_check(sent, *received)) << text;
  }
}

TEST(UpdateCheckProtocol, RefusesSettingsThatAreNotWhole) {
  const Json whole = Json::parse(update_settings_text(sample_settings()));
  std::vector<std::pair<std::string, std::string>> cases = {{"not JSON", "{"}, {"not an object", "[]"}};
  for (const char* key : {"endpoints", "pubkey", "requireSignedVersion", "current", "target", "arch"}) {
    Json missing = whole;
    missing.erase(key);
    cases.emplace_back(std::string("without ") + key, missing.dump());
    Json wrong = whole;
    wrong[key] = 7;
    cases.emplace_back(std::string("a number for ") + key, wrong.dump());
  }
  Json bad_version = whole;
  bad_version["current"] = "v1.0.2";
  cases.emplace_back("a version that is not semantic", bad_version.dump());
  for (const auto& [name, text] : cases)
    EXPECT_FALSE(parse_update_settings(text).ok()) << name;
}

TEST(UpdateCheckProtocol, TheHeaderCarriesTheReleaseOrNone) {
  const ReleaseHeader none;
  const ReleaseHeader release{UpdateRecord{"1.0.3", "https://one.example/q.tar.gz", "c2lnbmF0dXJl"}, 1234};
  for (const ReleaseHeader& sent : {none, release}) {
    std::string line = release_header_line(sent);
    ASSERT_TRUE(line.ends_with('\n'));
    line.pop_back();
    EXPECT_EQ(line.find('\n'), std::string::npos);
    auto received = parse_release_header(line);
    ASSERT_TRUE(received.ok()) << line << ": " << received.error();
    ASSERT_EQ(received->record.has_value(), sent.record.has_value()) << line;
    if (sent.record) {
      EXPECT_EQ(received->record->version, sent.record->version);
      EXPECT_EQ(received->record->url, sent.record->url);
      EXPECT_EQ(received->record->signature, sent.record->signature);
      EXPECT_EQ(received->archive_bytes, sent.archive_bytes);
    }
  }
  EXPECT_EQ(release_header_line(none), "{\"release\":null}\n");
}

TEST(UpdateCheckProtocol, RefusesHeadersThatAreNotTheProtocol) {
  const std::string record = R"({"version":"1.0.3","url":"https://a.example/q","signature":"s"})";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"empty", ""},
      {"not JSON", "{\"release\":"},
      {"no release", "{}"},
      {"a release that is no object", "{\"release\":5}"},
      {"no archive size", "{\"release\":" + record + "}"},
      {"a negative archive size", "{\"release\":" + record + ",\"archive_bytes\":-1}"},
      {"a fractional archive size", "{\"release\":" + record + ",\"archive_bytes\":1.5}"},
      {"an archive larger than an update may be",
       "{\"release\":" + record + ",\"archive_bytes\":" + std::to_string(kMaxArchiveBytes + 1) + "}"},
      {"a release without its signature",
       R"({"release":{"version":"1.0.3","url":"https://a.example/q"},"archive_bytes":1})"},
      {"a release twice", "{\"release\":null,\"release\":null}"},
  };
  for (const auto& [name, line] : cases)
    EXPECT_FALSE(parse_release_header(line).ok()) << name;
  EXPECT_TRUE(parse_release_header("{\"release\":" + record +
                                   ",\"archive_bytes\":" + std::to_string(kMaxArchiveBytes) + "}")
                  .ok());
}

// A stand-in for the update-check program: a shell script in a directory of its own, which keeps what it
// was sent in `settings` there.
class StandIn {
 public:
  explicit StandIn(const std::string& body) {
    std::ofstream(program()) << "#!/bin/sh\nD='" << dir_.path().string() << "'\n" << body << "\n";
    std::filesystem::permissions(program(), std::filesystem::perms::owner_all);
  }
  std::filesystem::path program() const { return dir_.path() / "quillo-update-check"; }
  std::filesystem::path file(const char* name) const { return dir_.path() / name; }

 private:
  TempDir dir_;
};

constexpr char kReadSettings[] = "cat > \"$D/settings\"\n";
constexpr char kNoUpdate[] = "printf '{\"release\":null}\\n'\n";
// A release of 1.0.3 whose archive is the 11 bytes "the archive".
std::string release_answer(size_t announced, std::string_view archive = "the archive") {
  return "printf '%s\\n' '{\"release\":{\"version\":\"1.0.3\",\"url\":\"https://one.example/q.tar.gz\","
         "\"signature\":\"c2ln\"},\"archive_bytes\":" +
         std::to_string(announced) + "}'\nprintf '%s' '" + std::string(archive) + "'\n";
}

TEST(ProgramReleaseFetcher, SendsTheSettingsAndReadsTheAnswer) {
  struct Case {
    std::string name;
    std::string body;
    bool ok;
    std::optional<std::string> archive;  // the release's archive, when one is answered
  };
  const std::vector<Case> cases = {
      {"no update", std::string(kReadSettings) + kNoUpdate, true, std::nullopt},
      {"a release", kReadSettings + release_answer(11), true, "the archive"},
      {"an empty archive", kReadSettings + release_answer(0, ""), true, ""},
      {"what it says on its error stream stays there",
       std::string(kReadSettings) + "echo 'some complaint' >&2\n" + kNoUpdate, true, std::nullopt},
      {"a release, then a failure", kReadSettings + release_answer(11) + "exit 1", false, std::nullopt},
      {"no answer, then success", std::string(kReadSettings) + "exit 0", false, std::nullopt},
      {"no update, then a failure", std::string(kReadSettings) + kNoUpdate + "exit 3", false, std::nullopt},
      {"ended by a signal", std::string(kReadSettings) + kNoUpdate + "kill -9 $$", false, std::nullopt},
      {"an archive cut short", kReadSettings + release_answer(12), false, std::nullopt},
      {"more than announced", kReadSettings + release_answer(10), false, std::nullopt},
      {"an answer that is not the protocol", std::string(kReadSettings) + "printf '{\"release\":5}\\n'",
       false, std::nullopt},
      {"no line break", std::string(kReadSettings) + "printf '{\"release\":null}'", false, std::nullopt},
      {"an answer longer than its cap",
       std::string(kReadSettings) + "head -c " + std::to_string(kMaxReleaseHeaderBytes + 1) +
           " /dev/zero | tr '\\0' ' '\n" + kNoUpdate,
       false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const StandIn stand_in(c.body);
    ProgramReleaseFetcher fetcher(stand_in.program());
    ::testing::internal::CaptureStderr();
    auto fetched = fetcher.fetch(sample_settings());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(fetched.ok(), c.ok) << (fetched.ok() ? "" : fetched.error());
    auto sent = parse_update_settings(read_file(stand_in.file("settings")));
    ASSERT_TRUE(sent.ok()) << sent.error();
    EXPECT_TRUE(same_check(*sent, sample_settings()));
    if (!c.ok) continue;
    ASSERT_EQ(fetched->has_value(), c.archive.has_value());
    if (!c.archive) continue;
    EXPECT_EQ((*fetched)->record.version, "1.0.3");
    EXPECT_EQ((*fetched)->record.url, "https://one.example/q.tar.gz");
    EXPECT_EQ((*fetched)->record.signature, "c2ln");
    EXPECT_EQ(std::string((*fetched)->archive.begin(), (*fetched)->archive.end()), *c.archive);
  }
}

TEST(ProgramReleaseFetcher, AProgramThatCannotStartIsAFailedCheck) {
  TempDir dir;
  EXPECT_FALSE(ProgramReleaseFetcher(dir.path() / "quillo-update-check").fetch(sample_settings()).ok());
  EXPECT_FALSE(ProgramReleaseFetcher({}).fetch(sample_settings()).ok());
}

// The lines of `text` that begin with `prefix`.
std::vector<std::string> lines_starting(const std::string& text, std::string_view prefix) {
  std::vector<std::string> found;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with(prefix)) found.push_back(line);
  return found;
}

TEST(ProgramReleaseFetcher, AProgramThatCannotStartIsSaidOnceOverTwoChecks) {
  TempDir dir;
  const auto not_executable = dir.path() / "not-executable" / "quillo-update-check";
  std::filesystem::create_directories(not_executable.parent_path());
  std::ofstream(not_executable) << "#!/bin/sh\nprintf '{\"release\":null}\\n'\n";
  std::filesystem::permissions(not_executable,
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const auto a_directory = dir.path() / "a-directory" / "quillo-update-check";
  std::filesystem::create_directories(a_directory);
  struct Case {
    std::string name;
    std::filesystem::path program;
    std::string says;
  };
  const std::vector<Case> cases = {
      {"missing", dir.path() / "missing" / "quillo-update-check",
       (dir.path() / "missing" / "quillo-update-check").string() + " could not be started: No such file"},
      {"not executable", not_executable,
       not_executable.string() + " could not be started: Permission denied"},
      {"a directory", a_directory, a_directory.string() + " could not be started: Permission denied"},
      {"no path", {}, "no update-check program"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestApp t;
    t.load_state();
    ASSERT_TRUE(build_tray(*t.app).ok());
    t.app->parked_update = std::make_shared<ParkedUpdate>(sample_settings());
    ProgramReleaseFetcher fetcher(c.program);
    ::testing::internal::CaptureStderr();
    check_and_download_update(*t.app, fetcher);
    check_and_download_update(*t.app, fetcher);
    const auto said = lines_starting(::testing::internal::GetCapturedStderr(), "[quillo] ");
    ASSERT_EQ(said.size(), 1u);
    EXPECT_TRUE(said[0].starts_with("[quillo] update not checked: " + c.says)) << said[0];
    EXPECT_FALSE(has_parked_update(*t.app));
  }
}

// A stand-in that announces `announced` archive bytes and sends `sent` of them, then ends.
std::string announcing(size_t announced, size_t sent) {
  return kReadSettings + release_answer(announced, "") + "head -c " + std::to_string(sent) + " /dev/zero\n";
}

TEST(ProgramReleaseFetcher, TheArchiveBufferGrowsWithTheBytesNotWithTheAnnouncement) {
  constexpr size_t kMiB = 1024 * 1024;
  struct Case {
    std::string name;
    std::string body;
    bool ok;
    size_t largest_buffer;  // at most
    std::chrono::milliseconds time_limit = 10s;
  };
  const std::vector<Case> cases = {
      {"the largest archive announced, a few bytes sent", announcing(kMaxArchiveBytes, 100), false,
       64 * 1024},
      {"the largest archive announced, a few bytes sent, then silence",
       kReadSettings + release_answer(kMaxArchiveBytes, "a few bytes") + "exec sleep 600", false, 64 * 1024,
       300ms},
      {"a part of what was announced", announcing(64 * kMiB, 2 * kMiB + 1), false, 4 * kMiB},
      {"all that was announced", announcing(3 * kMiB + 5, 3 * kMiB + 5), true, 3 * kMiB + 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const StandIn stand_in(c.body);
    ProgramReleaseFetcher fetcher(stand_in.program(), c.time_limit);
    std::vector<size_t> capacities;
    fetcher.watch_archive_buffer([&capacities](size_t capacity) { capacities.push_back(capacity); });
    auto fetched = fetcher.fetch(sample_settings());
    ASSERT_EQ(fetched.ok(), c.ok) << (fetched.ok() ? "" : fetched.error());
    ASSERT_FALSE(capacities.empty());
    EXPECT_LE(*std::max_element(capacities.begin(), capacities.end()), c.largest_buffer);
    EXPECT_TRUE(std::is_sorted(capacities.begin(), capacities.end()));
    if (c.ok) {
      EXPECT_EQ((*fetched)->archive.size(), c.largest_buffer);
      EXPECT_EQ((*fetched)->archive.capacity(), c.largest_buffer) << "never more than was announced";
    }
  }
}

// The answer of a program that announces a release of version `announced` whose archive `signer` signed
// as `signed_version`.
std::string lying_answer(const TestSigner& signer, std::string_view announced,
                         std::string_view signed_version) {
  const std::string archive = "the archive";
  const std::string signature =
      signer.sign_base64(bytes_of(archive), "timestamp:1\tversion:" + std::string(signed_version));
  return std::string(kReadSettings) + "printf '%s\\n' '{\"release\":{\"version\":\"" +
         std::string(announced) + "\",\"url\":\"https://one.example/q.tar.gz\",\"signature\":\"" + signature +
         "\"},\"archive_bytes\":" + std::to_string(archive.size()) + "}'\nprintf '%s' '" + archive + "'\n";
}

TEST(ProgramReleaseFetcher, OnlyAReleaseSignedAsNewerIsParked) {
  const TestSigner signer;
  struct Case {
    std::string announced;
    std::string signed_version;
    bool parked;
  };
  // Quillo runs 1.0.2.
  const std::vector<Case> cases = {
      {"1.0.3", "1.0.3", true},       {"1.0.2", "1.0.1", false},     {"1.0.3", "1.0.1", false},
      {"1.0.1", "1.0.1", false},      {"1.0.2", "1.0.2", false},     {"v1.0.3", "1.0.3", true},
      {"1.0.3", "1.0.3-rc.1", false}, {"nightly", "nightly", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.announced + " signed as " + c.signed_version);
    TestApp t;
    t.load_state();
    ASSERT_TRUE(build_tray(*t.app).ok());
    UpdaterSettings settings = sample_settings();
    settings.pubkey = signer.public_key_base64();
    t.app->parked_update = std::make_shared<ParkedUpdate>(settings);
    const StandIn stand_in(lying_answer(signer, c.announced, c.signed_version));
    ProgramReleaseFetcher fetcher(stand_in.program());
    ASSERT_TRUE(fetcher.fetch(settings).ok()) << "the program's answer itself is well formed";
    check_and_download_update(*t.app, fetcher);
    EXPECT_EQ(has_parked_update(*t.app), c.parked);
    EXPECT_EQ(std::count(t.fake.menu.begin(), t.fake.menu.end(), "update"), c.parked ? 1 : 0);
  }
}

TEST(ProgramReleaseFetcher, TheProgramGetsNoOtherDescriptorOfOurs) {
  // Not close-on-exec, so a program started without care would inherit it; far above what the shell opens.
  const FileDescriptor null_device(open("/dev/null", O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(null_device.valid());
  const FileDescriptor open_here(fcntl(null_device.get(), F_DUPFD, 200));
  ASSERT_TRUE(open_here.valid());
  const StandIn stand_in(std::string(kReadSettings) + "ls /proc/$$/fd > \"$D/descriptors\"\n" + kNoUpdate);
  ASSERT_TRUE(ProgramReleaseFetcher(stand_in.program()).fetch(sample_settings()).ok());
  // The shell's own: its standard streams and the one it reads the script from.
  std::ifstream listed(stand_in.file("descriptors"));
  for (std::string fd; listed >> fd;)
    EXPECT_NE(std::stoi(fd), open_here.get());
}

// No process started by this one is left, running or unreaped. (A program ended at its deadline may not
// have come as far as writing down its own id: on a busy machine its shell can take longer than that to
// start.)
bool no_child_left() {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream children(task.path() / "children");
    if (std::string pid; children >> pid) return false;
  }
  return true;
}

TEST(ProgramReleaseFetcher, AProgramPastItsTimeLimitIsEndedAndReaped) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"silent", std::string(kReadSettings) + "exec sleep 600"},
      {"between header and archive", std::string(kReadSettings) +
                                         "printf '%s\\n' '{\"release\":{\"version\":\"1.0.3\",\"url\":\"u\","
                                         "\"signature\":\"s\"},\"archive_bytes\":5}'\nexec sleep 600"},
      {"after its answer", std::string(kReadSettings) + kNoUpdate + "exec sleep 600"},
      {"without reading its settings", "exec sleep 600"},
  };
  for (const auto& [name, body] : cases) {
    SCOPED_TRACE(name);
    const StandIn stand_in(body);
    ProgramReleaseFetcher fetcher(stand_in.program(), 300ms);
    EXPECT_FALSE(fetcher.fetch(sample_settings()).ok());
    EXPECT_TRUE(no_child_left());
  }
}

// The real program, against endpoints that refuse every connection: a failed check, and nothing answered.
TEST(UpdateCheckProgram, FailsWhenNoEndpointAnswers) {
  FileDescriptor refusing(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  ASSERT_TRUE(refusing.valid());
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(refusing.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(getsockname(refusing.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
  // Bound but not listening: connections to it are refused.
  UpdaterSettings settings = sample_settings();
  const std::string host = "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  settings.endpoints = {host + "/desktop/update-{{target}}-{{arch}}.json", host + "/second.json"};
  auto fetched = ProgramReleaseFetcher(QUILLO_UPDATE_CHECK_PROGRAM).fetch(settings);
  ASSERT_FALSE(fetched.ok());
  EXPECT_EQ(fetched.error(), "the update check ended without an answer");
}

}  // namespace
}  // namespace quillo
