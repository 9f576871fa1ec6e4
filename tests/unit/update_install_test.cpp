// What the application does with an installation it cannot update, and with an update it could not install.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "support/in_process_release_fetcher.h"
#include "support/test_app.h"
#include "support/test_signer.h"
#include "tray/tray.h"
#include "update/parked_update.h"
#include "update/update_check.h"

namespace quillo {
namespace {

using testing::bytes_of;
using testing::InProcessReleaseFetcher;
using testing::TestApp;
using testing::TestSigner;

constexpr char kManifestUrl[] = "https://one.example/desktop/update-linux-x86_64.json";
constexpr char kArchiveUrl[] = "https://one.example/quillo-1.0.3.tar.gz";
constexpr char kArchive[] = "the archive of 1.0.3";

// A host that offers 1.0.3, signed.
class OfferingHost : public HttpClient {
 public:
  explicit OfferingHost(const TestSigner& signer) {
    const Json entry{{"url", kArchiveUrl},
                     {"signature", signer.sign_base64(bytes_of(kArchive), "version:1.0.3")}};
    answers_[kManifestUrl] = Json{{"version", "1.0.3"}, {"platforms", {{"linux-x86_64", entry}}}}.dump();
    answers_[kArchiveUrl] = kArchive;
  }
  Result<HttpResponse> get(const std::string& url, std::string_view, size_t) override {
    requests.push_back(url);
    const auto found = answers_.find(url);
    if (found == answers_.end()) return make_error("cannot connect");
    return HttpResponse{200, found->second};
  }

  std::vector<std::string> requests;

 private:
  std::map<std::string, std::string> answers_;
};

class UpdateInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    t.load_state();
    ASSERT_TRUE(build_tray(*t.app).ok());
    t.install_hooks();
    UpdaterSettings settings;
    settings.endpoints = {"https://one.example/desktop/update-{{target}}-{{arch}}.json"};
    settings.pubkey = signer.public_key_base64();
    settings.current = Version{1, 0, 2, "", ""};
    settings.arch = "x86_64";
    t.app->parked_update = std::make_shared<ParkedUpdate>(settings);
  }
  bool update_offered() {
    return std::count(t.fake.menu.begin(), t.fake.menu.end(), "update") > 0 ||
           t.fake.invoke_as("main", "https://127.0.0.1:47443/", "desktop_info")->at("updateReady") != nullptr;
  }

  TestApp t;
  TestSigner signer;
  OfferingHost host{signer};
  InProcessReleaseFetcher fetcher{host};
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

TEST_F(UpdateInstall, AnInstallationThatCannotBeUpdatedFetchesNothingAndSaysWhyOncePerRun) {
  t.fake.fake_installer.not_installable =
      "/home/u/.local holds share/applications, which Quillo did not install";
  ::testing::internal::CaptureStderr();
  for (int check = 0; check < 3; ++check)
    check_and_download_update(*t.app, fetcher);
  const auto lines = lines_of(::testing::internal::GetCapturedStderr());
  EXPECT_EQ(fetcher.fetches, 0);
  EXPECT_TRUE(host.requests.empty());
  EXPECT_FALSE(has_parked_update(*t.app));
  EXPECT_FALSE(update_offered());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(
      lines[0],
      "[quillo] update not offered: /home/u/.local holds share/applications, which Quillo did not install");

  // Once the installation is Quillo's alone again, the next check offers the update.
  t.fake.fake_installer.not_installable.reset();
  check_and_download_update(*t.app, fetcher);
  EXPECT_TRUE(update_offered());
}

TEST_F(UpdateInstall, ARunFromABuildTreeDownloadsButOffersNothing) {
  t.fake.fake_installer.build_tree = true;
  ::testing::internal::CaptureStderr();
  check_and_download_update(*t.app, fetcher);
  const auto lines = lines_of(::testing::internal::GetCapturedStderr());
  ASSERT_FALSE(host.requests.empty());
  EXPECT_EQ(host.requests.back(), kArchiveUrl);
  EXPECT_FALSE(has_parked_update(*t.app));
  EXPECT_FALSE(update_offered());
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "[quillo] update 1.0.3 not offered: /build/quillo is not installed under bin/"}));
}

TEST_F(UpdateInstall, AnUpdateThatFailsToInstallFromTheTraySaysSoOnceAndRestartsNothing) {
  check_and_download_update(*t.app, fetcher);
  ASSERT_TRUE(has_parked_update(*t.app));
  t.fake.fake_installer.install_fails = true;
  ::testing::internal::CaptureStderr();
  t.fake.click_tray_item("update");
  const auto lines = lines_of(::testing::internal::GetCapturedStderr());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "[quillo] update 1.0.3 not installed: the installation cannot be written");
  EXPECT_EQ(t.fake.fake_installer.restarts, 0);
  EXPECT_FALSE(has_parked_update(*t.app));
}

TEST_F(UpdateInstall, TheReleaseIsInstalledAsTheVersionItIsSignedAs) {
  check_and_download_update(*t.app, fetcher);
  ASSERT_TRUE(has_parked_update(*t.app));
  t.fake.click_tray_item("update");
  // The installer lets the release in only when its programs answer this version.
  EXPECT_EQ(t.fake.fake_installer.installed_versions, std::vector<std::string>{"1.0.3"});
  EXPECT_EQ(t.fake.fake_installer.restarts, 1);
}

}  // namespace
}  // namespace quillo
