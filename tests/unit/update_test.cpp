#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <regex>
#include <thread>

#include "main/setup.h"
#include "state/state.h"
#include "support/in_process_release_fetcher.h"
#include "support/test_app.h"
#include "support/test_signer.h"
#include "tray/tray.h"
#include "update/parked_update.h"
#include "update/release_fetch.h"
#include "update/rfc3339.h"
#include "update/update_check.h"

namespace quillo {
namespace {

using namespace std::chrono_literals;
using testing::bytes_of;
using testing::InProcessReleaseFetcher;
using testing::TestApp;
using testing::TestSigner;

constexpr char kFirst[] = "https://one.example/desktop/update-linux-x86_64.json";
constexpr char kSecond[] = "https://two.example/desktop/update-linux-x86_64.json";
constexpr char kArchiveUrl[] = "https://one.example/quillo-1.0.3.tar.gz";
constexpr char kArchive[] = "the archive of 1.0.3";

// Answers by URL; a URL without an answer fails like a network error. Records every request.
class FakeHttp : public HttpClient {
 public:
  Result<HttpResponse> get(const std::string& url, std::string_view accept, size_t) override {
    std::function<void()> during;
    std::optional<HttpResponse> answer;
    {
      std::lock_guard lock(mutex);
      requests.push_back(url + " " + std::string(accept));
      if (const auto found = answers.find(url); found != answers.end()) answer = found->second;
      during = while_requesting;
    }
    if (during) during();
    if (!answer) return make_error("cannot connect");
    return *answer;
  }
  size_t request_count() {
    std::lock_guard lock(mutex);
    return requests.size();
  }

  std::mutex mutex;
  std::map<std::string, HttpResponse> answers;
  std::vector<std::string> requests;
  std::function<void()> while_requesting;
};

UpdaterSettings test_settings(std::string pubkey = {}) {
  UpdaterSettings settings;
  settings.endpoints = {"https://one.example/desktop/update-{{target}}-{{arch}}.json",
                        "https://two.example/desktop/update-{{target}}-{{arch}}.json"};
  settings.pubkey = std::move(pubkey);
  settings.current = Version{1, 0, 2, "", ""};
  settings.arch = "x86_64";
  return settings;
}

std::string manifest(std::string_view version, const Json& platforms) {
  return Json{{"version", version}, {"pub_date", "2026-12-01T10:00:00Z"}, {"platforms", platforms}}.dump();
}

Json release(std::string_view url = kArchiveUrl, std::string_view signature = "sig") {
  return Json{{"url", url}, {"signature", signature}};
}

TEST(UpdateEndpoints, DecideInOrder) {
  const HttpResponse valid{200, manifest("1.0.3", {{"linux-x86_64", release()}})};
  struct Case {
    std::string name;
    std::optional<HttpResponse> first;
    std::optional<HttpResponse> second;
    bool second_asked;
    bool fails;
    bool finds_update;
  };
  const std::vector<Case> cases = {
      {"no content ends the check", HttpResponse{204, ""}, valid, false, false, false},
      {"an error status moves on", HttpResponse{500, "oops"}, valid, true, false, true},
      {"a failed request moves on", std::nullopt, valid, true, false, true},
      {"a login page moves on",
       HttpResponse{200, "<!DOCTYPE html><html><body>Sign in to the network</body></html>"}, valid, true,
       false, true},
      {"an empty body moves on", HttpResponse{200, ""}, valid, true, false, true},
      {"a body cut short moves on",
       HttpResponse{200, manifest("1.0.3", {{"linux-x86_64", release()}}).substr(0, 20)}, valid, true, false,
       true},
      {"a login page from both fails", HttpResponse{200, "<html>"}, HttpResponse{200, "<html>"}, true, true,
       false},
      {"no content from the second after a login page", HttpResponse{200, "<html>"}, HttpResponse{204, ""},
       true, false, false},
      {"an invalid manifest moves on", HttpResponse{200, R"({"platforms":{}})"}, valid, true, false, true},
      {"a manifest with a bad date moves on",
       HttpResponse{200, Json{{"version", "1.0.3"},
                              {"pub_date", "yesterday"},
                              {"url", "https://a.example/x"},
                              {"signature", "s"}}
                             .dump()},
       valid, true, false, true},
      {"a valid manifest decides", valid, HttpResponse{204, ""}, false, false, true},
      {"no endpoint decides", HttpResponse{404, ""}, HttpResponse{503, ""}, true, true, false},
  };
  for (const Case& c : cases) {
    FakeHttp http;
    if (c.first) http.answers[kFirst] = *c.first;
    if (c.second) http.answers[kSecond] = *c.second;
    const auto found = find_update(test_settings(), http);
    EXPECT_EQ(!found.ok(), c.fails) << c.name;
    EXPECT_EQ(found.ok() && found->has_value(), c.finds_update) << c.name;
    ASSERT_GE(http.requests.size(), 1u) << c.name;
    EXPECT_EQ(http.requests[0], std::string(kFirst) + " application/json") << c.name;
    EXPECT_EQ(http.requests.size(), c.second_asked ? 2u : 1u) << c.name;
  }
}

TEST(UpdateManifest, ChoosesThePlatformEntry) {
  struct Case {
    std::string name;
    Json body;
    std::optional<std::string> url;
  };
  const std::vector<Case> cases = {
      {"the app entry first",
       Json{{"version", "1.0.3"},
            {"platforms",
             {{"linux-x86_64", release("https://a.example/plain")},
              {"linux-x86_64-app", release("https://a.example/app")}}}},
       "https://a.example/app"},
      {"then the plain entry",
       Json{{"version", "1.0.3"}, {"platforms", {{"linux-x86_64", release("https://a.example/plain")}}}},
       "https://a.example/plain"},
      {"an entry without a signature does not count",
       Json{{"version", "1.0.3"},
            {"platforms",
             {{"linux-x86_64-app", {{"url", "https://a.example/app"}}},
              {"linux-x86_64", release("https://a.example/plain")}}}},
       "https://a.example/plain"},
      {"another platform only", Json{{"version", "1.0.3"}, {"platforms", {{"darwin-x86_64", release()}}}},
       std::nullopt},
      {"another architecture only", Json{{"version", "1.0.3"}, {"platforms", {{"linux-aarch64", release()}}}},
       std::nullopt},
      {"the release at the top level",
       Json{{"version", "1.0.3"}, {"url", "https://a.example/top"}, {"signature", "s"}},
       "https://a.example/top"},
  };
  for (const Case& c : cases) {
    FakeHttp http;
    http.answers[kFirst] = {200, c.body.dump()};
    const auto found = find_update(test_settings(), http);
    ASSERT_TRUE(found.ok()) << c.name;
    ASSERT_EQ(found->has_value(), c.url.has_value()) << c.name;
    if (c.url) {
      EXPECT_EQ((*found)->url, *c.url) << c.name;
    }
  }
}

TEST(UpdateManifest, OnlyANewerVersionIsAnUpdate) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"1.0.3", "1.0.3"},
      {"v1.1.0", "1.1.0"},
      {"2.0.0-rc.1", "2.0.0-rc.1"},
      {"1.0.3+build.7", "1.0.3+build.7"},
      {"1.0.3-rc.1+zzz", "1.0.3-rc.1+zzz"},
      {"1.0.2", std::nullopt},
      {"1.0.1", std::nullopt},
      {"1.0.2-beta", std::nullopt},
      // Build metadata does not make a release newer.
      {"1.0.2+zzz", std::nullopt},
      {"1.0.2+1", std::nullopt},
      {"1.0.2-beta+zzz", std::nullopt},
      {"1.0.1+999", std::nullopt},
  };
  for (const auto& [version, expected] : cases) {
    FakeHttp http;
    http.answers[kFirst] = {200, manifest(version, {{"linux-x86_64", release()}})};
    const auto found = find_update(test_settings(), http);
    ASSERT_TRUE(found.ok()) << version;
    ASSERT_EQ(found->has_value(), expected.has_value()) << version;
    if (expected) {
      EXPECT_EQ((*found)->version, *expected);
    }
  }
}

TEST(PubDate, AcceptsTheRfc3339DateAndTimeOnly) {
  struct Case {
    const char* text;
    bool valid;
  };
  const Case cases[] = {
      {"2025-01-31T12:00:00Z", true},
      {"2025-01-31t12:00:00z", true},
      {"2025-01-31 12:00:00Z", true},
      {"2016-12-31T23:59:60Z", true},
      {"0000-12-31T00:00:00.0+23:59", true},
      {"2025-02-31T12:00:00.123456789-00:00", true},  // the day is not checked against the month
      {"2025-01-31T12:00:00", false},
      {"2025-01-31T12:00:00.Z", false},
      {"2025-01-31T12:00:00,5Z", false},
      {"2025-01-31T12:00:61Z", false},
      {"2025-01-31T12:60:00Z", false},
      {"2025-01-31T24:00:00Z", false},
      {"2025-01-32T12:00:00Z", false},
      {"2025-01-00T12:00:00Z", false},
      {"2025-13-31T12:00:00Z", false},
      {"2025-00-31T12:00:00Z", false},
      {"2025-01-31T12:00:00+24:00", false},
      {"2025-01-31T12:00:00+05:60", false},
      {"2025-01-31T12:00:00+0500", false},
      {"2025-01-31T12:00:00+05", false},
      {"2025-01-31_12:00:00Z", false},
      {"25-01-31T12:00:00Z", false},
      {"+2025-01-31T12:00:00Z", false},
      {"2025-01-31T12:00:00ZZ", false},
      {"2025-01-31T12:00:00Z\n", false},
      {" 2025-01-31T12:00:00Z", false},
      {"2025-1-31T12:00:00Z", false},
      {"yesterday", false},
      {"", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(is_rfc3339_date_time(c.text), c.valid) << c.text;
}

TEST(PubDate, AgreesWithTheFormalPatternOnEveryOneCharacterEdit) {
  // The pattern the form is defined by, as a backtracking regular expression (fine for short texts).
  const std::regex pattern(
      R"(\d{4}-(0[1-9]|1[0-2])-(0[1-9]|[12]\d|3[01])[Tt ]([01]\d|2[0-3]):[0-5]\d:([0-5]\d|60)(\.\d+)?([Zz]|[+-]([01]\d|2[0-3]):[0-5]\d))");
  const std::string alphabet = std::string("0123456789-:.+TtZz _x\xC3") + '\0';
  const char* seeds[] = {"2025-01-31T12:00:00Z", "1999-12-31t23:59:60.123+23:59", "0000-10-09 09:30:19-00:00",
                         "2025-02-29T20:45:30.4z"};
  size_t compared = 0;
  const auto compare = [&](const std::string& text) {
    ++compared;
    EXPECT_EQ(is_rfc3339_date_time(text), std::regex_match(text, pattern)) << ::testing::PrintToString(text);
  };
  for (const std::string seed : seeds) {
    compare(seed);
    for (size_t at = 0; at <= seed.size(); ++at) {
      compare(seed.substr(0, at));
      if (at < seed.size()) compare(seed.substr(0, at) + seed.substr(at + 1));
      for (char c : alphabet) {
        compare(seed.substr(0, at) + c + seed.substr(at));
        if (at < seed.size()) compare(seed.substr(0, at) + c + seed.substr(at + 1));
      }
    }
  }
  EXPECT_GT(compared, 1000u);
}

// Runs `work` on a thread of its own with a stack of `stack_bytes`, and waits for it.
void run_with_stack(size_t stack_bytes, std::function<void()> work) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, stack_bytes), 0);
  pthread_t thread;
  const int started = pthread_create(
      &thread, &attributes,
      [](void* body) -> void* {
        (*static_cast<std::function<void()>*>(body))();
        return nullptr;
      },
      &work);
  pthread_attr_destroy(&attributes);
  ASSERT_EQ(started, 0);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
}

TEST(UpdateManifest, ReadsPubDatesUpToTheSizeCapOnASmallStack) {
  // Far less than the update thread's stack: reading a manifest must not need more however long its date.
  constexpr size_t kStackBytes = 256 * 1024;
  const auto body_with_date = [](const std::string& date) {
    return Json{{"version", "1.0.3"}, {"pub_date", date}, {"platforms", {{"linux-x86_64", release()}}}}
        .dump();
  };
  const std::string seconds = "2025-01-31T12:00:00.";
  // The fraction's length that makes a manifest with the date ending in "Z" exactly as long as the cap.
  const size_t longest = kMaxManifestBytes - body_with_date(seconds + "Z").size();
  struct Case {
    size_t digits;
    std::string end;
    bool valid;
  };
  const Case cases[] = {
      {1, "Z", true},           {1'000, "Z", true},    {30'000, "Z", true},
      {30'000, "+01:00", true}, {longest, "Z", true},  {longest - 5, "-23:59", true},
      {30'000, "", false},      {longest, "x", false}, {longest - 5, "+24:00", false},
  };
  for (const Case& c : cases) {
    const std::string body = body_with_date(seconds + std::string(c.digits, '7') + c.end);
    SCOPED_TRACE(std::to_string(c.digits) + " digits, then \"" + c.end + "\"");
    ASSERT_LE(body.size(), kMaxManifestBytes);
    FakeHttp http;
    http.answers[kFirst] = {200, body};
    http.answers[kSecond] = {204, ""};
    std::optional<Result<std::optional<UpdateRecord>>> found;
    run_with_stack(kStackBytes, [&] { found.emplace(find_update(test_settings(), http)); });
    ASSERT_TRUE(found && found->ok());
    // A valid date gives the update; an invalid one moves on to the second host, which has none.
    EXPECT_EQ((*found)->has_value(), c.valid);
    EXPECT_EQ(http.requests.size(), c.valid ? 1u : 2u);
  }
}

TEST(UpdateSettings, FillTheEndpointForThisPlatform) {
  const UpdaterSettings settings = updater_settings_from_config();
  EXPECT_EQ(settings.target, "linux");
  EXPECT_EQ(settings.arch, build_architecture());
  EXPECT_EQ(endpoint_url(settings, "https://h.example/u-{{target}}-{{arch}}.json?{{arch}}"),
            "https://h.example/u-linux-" + settings.arch + ".json?" + settings.arch);
  EXPECT_EQ(platform_keys(settings),
            (std::vector<std::string>{"linux-" + settings.arch + "-app", "linux-" + settings.arch}));
  EXPECT_EQ(to_string(settings.current), "1.0.2");
}

// An application with its tray and an empty update slot, and a host that offers 1.0.3.
class UpdateFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    t.load_state();
    ASSERT_TRUE(build_tray(*t.app).ok());
    t.install_hooks();
    t.app->parked_update = std::make_shared<ParkedUpdate>(test_settings(signer.public_key_base64()));
    offer(kArchive, "timestamp:1\tfile:quillo.tar.gz\tversion:1.0.3");
  }

  void offer(std::string_view archive, std::string_view trusted_comment) {
    http.answers[kFirst] = {
        200,
        manifest("1.0.3", {{"linux-x86_64",
                            release(kArchiveUrl, signer.sign_base64(bytes_of(archive), trusted_comment))}})};
    http.answers[kArchiveUrl] = {200, std::string(archive)};
  }
  Json update_ready() {
    return t.fake.invoke_as("main", "https://127.0.0.1:47443/", "desktop_info")->at("updateReady");
  }
  std::vector<std::string> menu_tail() {
    return std::vector<std::string>(t.fake.menu.end() - 2, t.fake.menu.end());
  }

  TestApp t;
  TestSigner signer;
  FakeHttp http;
  InProcessReleaseFetcher fetcher{http};
};

TEST_F(UpdateFlow, ParksAVerifiedReleaseAndOffersItOnceAboveQuit) {
  EXPECT_EQ(update_ready(), nullptr);
  check_and_download_update(*t.app, fetcher);
  EXPECT_EQ(http.requests.back(), std::string(kArchiveUrl) + " application/octet-stream");
  EXPECT_TRUE(has_parked_update(*t.app));
  EXPECT_EQ(update_ready(), "1.0.3");
  EXPECT_EQ(t.fake.menu,
            (std::vector<std::string>{"new_quil", "voice", "screenshot", "open", "update", "quit"}));

  check_and_download_update(*t.app, fetcher);
  EXPECT_EQ(std::count(t.fake.menu.begin(), t.fake.menu.end(), "update"), 1);
  EXPECT_EQ(menu_tail(), (std::vector<std::string>{"update", "quit"}));
}

TEST_F(UpdateFlow, ParksNothingThatFailsOnTheWay) {
  struct Case {
    std::string name;
    std::function<void()> spoil;
  };
  const std::vector<Case> cases = {
      {"a flipped archive byte", [&] { http.answers[kArchiveUrl].body[3] ^= 1; }},
      {"the download breaks off", [&] { http.answers.erase(kArchiveUrl); }},
      {"the archive host answers an error", [&] { http.answers[kArchiveUrl].status = 404; }},
      {"the trusted comment names another version", [&] { offer(kArchive, "timestamp:1\tversion:1.0.4"); }},
      {"the trusted comment names no version", [&] { offer(kArchive, "timestamp:1\tfile:quillo.tar.gz"); }},
      {"the same version as the running one",
       [&] {
         http.answers[kFirst].body = manifest("1.0.2", {{"linux-x86_64", release()}});
       }},
  };
  for (const Case& c : cases) {
    offer(kArchive, "version:1.0.3");
    c.spoil();
    check_and_download_update(*t.app, fetcher);
    EXPECT_FALSE(has_parked_update(*t.app)) << c.name;
    EXPECT_EQ(update_ready(), nullptr) << c.name;
    EXPECT_EQ(std::count(t.fake.menu.begin(), t.fake.menu.end(), "update"), 0) << c.name;
  }
}

TEST_F(UpdateFlow, TheTrayItemInstallsAndRestarts) {
  check_and_download_update(*t.app, fetcher);
  t.fake.click_tray_item("update");
  ASSERT_EQ(t.fake.fake_installer.installed.size(), 1u);
  EXPECT_EQ(std::string(t.fake.fake_installer.installed[0].begin(), t.fake.fake_installer.installed[0].end()),
            kArchive);
  EXPECT_EQ(t.fake.fake_installer.restarts, 1);
  EXPECT_EQ(update_ready(), nullptr);
}

TEST_F(UpdateFlow, AFailedInstallTakesTheItemOutAndEmptiesTheSlot) {
  check_and_download_update(*t.app, fetcher);
  t.fake.fake_installer.install_fails = true;
  t.fake.click_tray_item("update");
  EXPECT_EQ(t.fake.fake_installer.restarts, 0);
  EXPECT_EQ(update_ready(), nullptr);
  EXPECT_EQ(t.fake.menu, (std::vector<std::string>{"new_quil", "voice", "screenshot", "open", "quit"}));

  // A later check offers the next release again.
  t.fake.fake_installer.install_fails = false;
  check_and_download_update(*t.app, fetcher);
  EXPECT_EQ(menu_tail(), (std::vector<std::string>{"update", "quit"}));
  t.fake.click_tray_item("update");
  EXPECT_EQ(t.fake.fake_installer.installed.size(), 1u);
  EXPECT_EQ(t.fake.fake_installer.restarts, 1);
}

TEST_F(UpdateFlow, ARestartThatFailsTakesTheItemOut) {
  check_and_download_update(*t.app, fetcher);
  // The fake's restart returns, as a failed one does.
  t.fake.click_tray_item("update");
  EXPECT_EQ(t.fake.fake_installer.restarts, 1);
  EXPECT_EQ(std::count(t.fake.menu.begin(), t.fake.menu.end(), "update"), 0);
  t.fake.click_tray_item("update");
  EXPECT_EQ(t.fake.fake_installer.installed.size(), 1u);
  EXPECT_EQ(t.fake.fake_installer.restarts, 1);
}

TEST_F(UpdateFlow, OnlyAReleaseSignedAsNewerIsInstalled) {
  struct Case {
    std::string version;  // announced and signed
    bool installed;
  };
  // Quillo runs 1.0.2.
  const std::vector<Case> cases = {
      {"1.0.1", false}, {"1.0.2", false}, {"1.0.2+later", false}, {"1.0.3-rc.1", true}, {"1.0.3", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    t.fake.fake_installer.installed.clear();
    const std::string signature = signer.sign_base64(bytes_of(kArchive), "timestamp:1\tversion:" + c.version);
    ASSERT_TRUE(
        park_update(*t.app, ParkedRelease{UpdateRecord{c.version, kArchiveUrl, signature},
                                          std::vector<uint8_t>(kArchive, kArchive + strlen(kArchive))}));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(install_parked_update(*t.app), c.installed);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(t.fake.fake_installer.installed.size(), c.installed ? 1u : 0u);
    if (!c.installed) {
      EXPECT_EQ(said, "[quillo] update " + c.version + " not installed: version " + c.version +
                          " is not newer than 1.0.2\n");
    }
  }
}

TEST_F(UpdateFlow, QuittingInstallsWithoutRestarting) {
  check_and_download_update(*t.app, fetcher);
  t.fake.click_tray_item("quit");
  EXPECT_EQ(t.fake.fake_installer.installed.size(), 1u);
  EXPECT_EQ(t.fake.fake_installer.restarts, 0);
  EXPECT_EQ(t.fake.exit_code, 0);
}

TEST_F(UpdateFlow, QuittingWithNothingParkedInstallsNothing) {
  t.fake.click_tray_item("quit");
  EXPECT_TRUE(t.fake.fake_installer.installed.empty());
  EXPECT_EQ(t.fake.exit_code, 0);
}

TEST_F(UpdateFlow, AnArchiveSpoiledWhileParkedIsNotInstalled) {
  check_and_download_update(*t.app, fetcher);
  t.app->parked_update->parked->archive[0] ^= 1;
  t.fake.click_tray_item("update");
  EXPECT_TRUE(t.fake.fake_installer.installed.empty());
  EXPECT_EQ(t.fake.fake_installer.restarts, 0);
  EXPECT_FALSE(has_parked_update(*t.app));
}

TEST(UpdateLoop, ChecksAfterThirtySecondsThenSixHoursAfterEachCheckEndsAndNotWhileParked) {
  // The loop never returns: its world lives as long as the process.
  struct Immortal {
    TestApp t;
    FakeHttp http;
    InProcessReleaseFetcher fetcher{http};
  };
  Immortal& world = *std::make_unique<Immortal>().release();
  world.t.app->parked_update = std::make_shared<ParkedUpdate>(test_settings());
  world.http.answers[kFirst] = {204, ""};
  // Each check takes ten minutes of the platform's clock.
  world.http.while_requesting = [&world] { world.t.fake.advance(10min); };
  std::thread([&world] { update_loop(*world.t.app, world.fetcher); }).detach();
  const auto settle = [&world] {
    while (world.t.fake.sleepers_not_due() != 1)
      std::this_thread::yield();
  };
  const auto step = [&](std::chrono::milliseconds by) {
    world.t.fake.advance(by);
    settle();
    return world.http.request_count();
  };

  settle();
  EXPECT_EQ(world.http.request_count(), 0u);
  EXPECT_EQ(step(29999ms), 0u);
  EXPECT_EQ(step(1ms), 1u);
  EXPECT_EQ(step(6h - 1ms), 1u);
  EXPECT_EQ(step(1ms), 2u);

  park_update(*world.t.app, ParkedRelease{UpdateRecord{"1.0.3", kArchiveUrl, "s"}, {1, 2, 3}});
  EXPECT_EQ(step(6h), 2u);
  EXPECT_EQ(step(6h), 2u);
  EXPECT_FALSE(install_parked_update(*world.t.app));  // unverifiable: the slot empties all the same
  EXPECT_EQ(step(6h), 3u);
}

TEST(UpdateSetup, RegistersAnEmptySlot) {
  TestApp t;
  ASSERT_EQ(t.run_setup(), 0);
  ASSERT_TRUE(t.app->parked_update);
  EXPECT_FALSE(has_parked_update(*t.app));
  EXPECT_EQ(t.fake.invoke_as("main", "https://127.0.0.1:47443/", "desktop_info")->at("updateReady"), nullptr);
}

}  // namespace
}  // namespace quillo
