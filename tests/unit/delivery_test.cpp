#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <thread>

#include "main/invoke_handler.h"
#include "main/main_window.h"
#include "outbox/delivery.h"
#include "outbox_test_fixture.h"
#include "state/state.h"
#include "support/base64.h"
#include "support/file_faults.h"
#include "tray/tray.h"

namespace quillo::testing {
namespace {

using namespace std::chrono_literals;

class DeliveryTest : public CaptureTest {
 protected:
  void SetUp() override {
    CaptureTest::SetUp();
    set_page_ready(true);
  }
  size_t dispatch_count() { return scripts().size(); }
  std::string last_script() { return scripts().back().script; }
  // The id of the last dispatched record.
  std::string last_id() {
    const std::string script = last_script();
    const size_t at = script.find("\"id\":\"") + 6;
    return script.substr(at, script.find('"', at) - at);
  }
  void step() { send_next_outbox_record(app); }
  static const Command& core_command(std::string_view name) {
    static const std::vector<Command> table = routing_table();
    for (const Command& c : table)
      if (c.name == name) return c;
    throw std::logic_error("no command");
  }
};

TEST(Backoff, DoublesFromFiveSecondsUpToFiveMinutes) {
  const std::pair<uint32_t, int> table[] = {{1, 5},    {2, 10},   {3, 20},    {4, 40},
                                            {5, 80},   {6, 160},  {7, 300},   {8, 300},
                                            {17, 300}, {18, 300}, {100, 300}, {0xFFFFFFFF, 300}};
  for (const auto& [tries, seconds] : table)
    EXPECT_EQ(retry_backoff(tries).count(), seconds) << tries;
}

TEST(DataUrlMime, KnownTypesPassAndEverythingElseIsOctetStream) {
  const std::pair<std::string_view, std::string_view> table[] = {
      {"audio/webm;codecs=opus", "audio/webm"},
      {" image/png ", "image/png"},
      {"\timage/jpeg ; q=1", "image/jpeg"},
      {"audio/mp4", "audio/mp4"},
      {"audio/m4a", "audio/m4a"},
      {"audio/x-m4a", "audio/x-m4a"},
      {"audio/aac", "audio/aac"},
      {"Image/PNG", "application/octet-stream"},
      {"image/gif", "application/octet-stream"},
      {"text/html", "application/octet-stream"},
      {"", "application/octet-stream"},
      {";image/png", "application/octet-stream"},
  };
  for (const auto& [mime, expected] : table)
    EXPECT_EQ(data_url_mime(mime), expected) << mime;
}

TEST_F(DeliveryTest, DispatchesATextNoteByteForByte) {
  platform.set_wall_clock(WallTime(std::chrono::milliseconds(1'760'000'000'042)));
  append_text("Say \"hi\" \\ to Zoë 😀\n</script>");
  step();
  ASSERT_EQ(dispatch_count(), 1u);
  EXPECT_EQ(scripts()[0].window, "main");
  EXPECT_EQ(last_script(),
            "window.__quilloDesktop && window.__quilloDesktop.dispatch('capture_text', "
            "{\"id\":\"d1760000000042-1\",\"text\":\"Say \\\"hi\\\" \\\\ to Zoë 😀\\n</script>\"});");
  EXPECT_TRUE(records()[0].in_flight_since);
}

TEST_F(DeliveryTest, DispatchesPayloadsAsDataUrls) {
  const std::string bytes("\x00\x01\xFEvoice bytes", 14);
  const std::vector<uint8_t> raw(bytes.begin(), bytes.end());
  struct Case {
    std::string_view kind, mime, dispatch, url_mime;
  };
  const Case cases[] = {
      {"voice", "audio/webm;codecs=opus", "capture_voice", "audio/webm"},
      {"image", "image/png", "capture_image", "image/png"},
      {"sketch", "image/jpeg", "capture_image", "image/jpeg"},  // any other kind
      {"voice", "audio/ogg", "capture_voice", "application/octet-stream"},
  };
  for (const Case& c : cases) {
    const auto id = store_payload(c.kind, bytes, c.mime);
    ASSERT_TRUE(id);
    step();
    const std::string expected = "window.__quilloDesktop && window.__quilloDesktop.dispatch('" +
                                 std::string(c.dispatch) +
                                 "', {\"dataUrl\":\"data:" + std::string(c.url_mime) + ";base64," +
                                 base64_encode(raw) + "\",\"id\":\"" + *id + "\"});";
    EXPECT_EQ(last_script(), expected) << c.kind;
    verdict(*id, true);
  }
}

// The file is read in pieces whose sizes are no multiple of three: the text must not show the seams.
TEST_F(DeliveryTest, APayloadAsLargeAsAllowedIsDispatchedWhole) {
  std::string bytes(kMaxPayloadBytes, '\0');
  std::mt19937 random(5);
  for (auto& byte : bytes)
    byte = static_cast<char>(random());
  const auto id = store_payload("voice", bytes, "audio/webm");
  ASSERT_TRUE(id);
  step();
  const std::string expected =
      "window.__quilloDesktop && window.__quilloDesktop.dispatch('capture_voice', "
      "{\"dataUrl\":\"data:audio/webm;base64," +
      base64_encode({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}) + "\",\"id\":\"" + *id +
      "\"});";
  EXPECT_TRUE(last_script() == expected) << "the dispatch text differs from the whole file's encoding";
}

TEST_F(DeliveryTest, APayloadWithoutMimeIsOctetStream) {
  std::filesystem::create_directories(files_dir());
  write_file(files_dir() / "p.bin", "xyz");
  {
    auto outbox = app.state->outbox.lock();
    append_outbox_record(*outbox, platform, "image", "", std::string("p.bin"), std::nullopt);
  }
  step();
  EXPECT_NE(last_script().find("\"dataUrl\":\"data:application/octet-stream;base64,eHl6\""),
            std::string::npos);
}

TEST_F(DeliveryTest, NothingGoesOutBeforeThePageIsReadyOrWithoutWindowMain) {
  append_text("waits");
  set_page_ready(false);
  step();
  EXPECT_EQ(dispatch_count(), 0u);
  EXPECT_FALSE(records()[0].in_flight_since);

  set_page_ready(true);
  platform.windows.erase("main");
  step();
  EXPECT_EQ(dispatch_count(), 0u);
}

TEST_F(DeliveryTest, OnlyTheHeadGoesOutAndOnlyOnce) {
  append_text("first");
  append_text("second");
  step();
  step();
  step();
  ASSERT_EQ(dispatch_count(), 1u);
  EXPECT_EQ(last_id(), records()[0].id);
}

TEST_F(DeliveryTest, AnUnansweredDispatchTimesOutAfterFortyFiveSeconds) {
  append_text("no answer");
  step();
  platform.advance(44s);
  step();
  EXPECT_TRUE(records()[0].in_flight_since);
  EXPECT_EQ(records()[0].tries, 0u);

  platform.advance(1s);  // 45 s
  step();
  EXPECT_EQ(dispatch_count(), 1u);
  EXPECT_FALSE(records()[0].in_flight_since);
  EXPECT_EQ(records()[0].tries, 1u);
  EXPECT_EQ(records()[0].refusals, 0u);

  platform.advance(4999ms);
  step();
  EXPECT_EQ(dispatch_count(), 1u);
  platform.advance(1ms);  // back-off of 5 s
  step();
  EXPECT_EQ(dispatch_count(), 2u);

  platform.advance(45s);  // a second timeout waits 10 s
  step();
  platform.advance(9999ms);
  step();
  EXPECT_EQ(dispatch_count(), 2u);
  platform.advance(1ms);
  step();
  EXPECT_EQ(dispatch_count(), 3u);
}

TEST_F(DeliveryTest, ATimeoutIsSavedWithTheNextSaveOnly) {
  append_text("no answer");
  step();
  platform.advance(45s);
  step();
  EXPECT_EQ(outbox_records_from_text(read_file(outbox_json()))->front().tries, 0u);
  append_text("next");
  EXPECT_EQ(outbox_records_from_text(read_file(outbox_json()))->front().tries, 1u);
}

TEST_F(DeliveryTest, AHeldHeadHoldsTheQueueUntilReleased) {
  const auto head = append_text("held");
  append_text("behind");
  step();
  verdict(*head, false, "signed_out");
  for (int i = 0; i < 3; ++i) {
    platform.advance(400s);
    step();
  }
  EXPECT_EQ(dispatch_count(), 1u);

  ASSERT_TRUE(core_command("web_ready").run(app, Json::object()).ok());
  ASSERT_EQ(dispatch_count(), 2u);
  EXPECT_EQ(last_id(), *head);
  EXPECT_FALSE(records()[0].held);
}

TEST_F(DeliveryTest, ReleasingResetsTriesButNotRefusals) {
  const auto id = append_text("refused");
  step();
  verdict(*id, false, "nope");
  platform.advance(5s);
  step();
  verdict(*id, false, "nope");
  ASSERT_EQ(records()[0].tries, 2u);
  make_outbox_due_now(app);
  EXPECT_EQ(dispatch_count(), 3u);  // due at once
  verdict(*id, false, "offline");
  EXPECT_EQ(records()[0].tries, 1u);
  EXPECT_EQ(records()[0].refusals, 2u);
  platform.advance(4999ms);
  step();
  EXPECT_EQ(dispatch_count(), 3u);
  platform.advance(1ms);  // 5 s again
  step();
  EXPECT_EQ(dispatch_count(), 4u);
}

TEST_F(DeliveryTest, ARecordWhosePayloadCannotBeReadIsDropped) {
  std::filesystem::create_directories(files_dir());
  write_file(dir.path() / "secret", "outside");
  write_file(files_dir() / "x", "inside");
  const std::optional<std::string> names[] = {std::nullopt,     "..",         "/", "\\", "../secret",
                                              "x/../../secret", "missing.bin"};
  for (const auto& name : names) {
    {
      auto outbox = app.state->outbox.lock();
      append_outbox_record(*outbox, platform, "voice", "", name, "audio/webm");
      append_outbox_record(*outbox, platform, "text", "behind", std::nullopt, std::nullopt);
    }
    const size_t before = dispatch_count();
    step();
    EXPECT_EQ(dispatch_count(), before) << name.value_or("null");
    ASSERT_EQ(records().size(), 1u);
    EXPECT_EQ(records()[0].text, "behind");
    EXPECT_EQ(outbox_records_from_text(read_file(outbox_json()))->size(), 1u);  // the drop is saved
    EXPECT_EQ(read_file(dir.path() / "secret"), "outside");
    EXPECT_EQ(read_file(files_dir() / "x"), "inside");
    step();  // the next record goes out with the next step
    EXPECT_EQ(dispatch_count(), before + 1);
    verdict(records()[0].id, true);
  }
}

TEST_F(DeliveryTest, AReadErrorThatMayPassKeepsTheRecordForTheNextStep) {
  const auto voice = store_payload("voice", "sound", "audio/webm");
  append_text("behind");
  const auto file = files_dir() / *records()[0].file;
  {
    NoFreeFileDescriptors exhausted;  // "too many open files" for the payload's read
    step();
  }
  EXPECT_EQ(dispatch_count(), 0u);
  ASSERT_EQ(records().size(), 2u);
  EXPECT_EQ(records()[0].id, *voice);
  EXPECT_FALSE(records()[0].in_flight_since);
  EXPECT_EQ(read_file(file), "sound");
  EXPECT_EQ(outbox_records_from_text(read_file(outbox_json()))->size(), 2u);
  step();
  ASSERT_EQ(dispatch_count(), 1u);
  EXPECT_EQ(last_id(), *voice);
  EXPECT_NE(last_script().find("data:audio/webm;base64,c291bmQ="), std::string::npos);
}

TEST_F(DeliveryTest, APayloadThatIsNoRegularFileIsDroppedAtOnceAndTheTrayFollows) {
  ASSERT_TRUE(build_tray(app).ok());
  std::filesystem::create_directories(files_dir());
  write_file(dir.path() / "outside", "secret");
  const std::pair<const char*, std::function<void(const std::filesystem::path&)>> cases[] = {
      {"missing.bin", [](const auto&) {}},
      {"directory.bin", [](const auto& path) { std::filesystem::create_directory(path); }},
      {"fifo.bin", [](const auto& path) { make_fifo(path); }},  // no writer: a blocking read waits for ever
      {"link.bin", [&](const auto& path) { std::filesystem::create_symlink(dir.path() / "outside", path); }},
      {"huge.bin", [](const auto& path) { write_file(path, std::string(kMaxPayloadBytes + 1, 'x')); }},
  };
  for (const auto& [name, make] : cases) {
    SCOPED_TRACE(name);
    make(files_dir() / name);
    {
      auto outbox = app.state->outbox.lock();
      ASSERT_TRUE(append_outbox_record(*outbox, platform, "voice", "", std::string(name), "audio/webm"));
    }
    refresh_tray_status(app);
    ASSERT_EQ(platform.menu.front(), "waiting");
    step();
    EXPECT_EQ(dispatch_count(), 0u);
    EXPECT_TRUE(records().empty());
    EXPECT_EQ(outbox_records_from_text(read_file(outbox_json()))->size(), 0u);
    EXPECT_NE(platform.menu.front(), "waiting") << "the waiting line is refreshed";
    EXPECT_EQ(read_file(dir.path() / "outside"), "secret");
  }
}

TEST_F(DeliveryTest, AfterARestartEveryRecordIsDueAtOnceWithItsCounters) {
  const auto id = append_text("survives");
  step();
  verdict(*id, false, "offline");  // scheduled in 5 s, saved with tries 1
  verdict(*id, false, "nope");     // refusals 1, tries 2
  app.state = std::make_unique<AppState>(Ui{}, load_outbox(outbox_json()));
  set_page_ready(true);
  ASSERT_EQ(records().size(), 1u);
  EXPECT_EQ(records()[0].tries, 2u);
  EXPECT_EQ(records()[0].refusals, 1u);
  step();
  EXPECT_EQ(last_id(), *id);
  EXPECT_EQ(dispatch_count(), 2u);
}

TEST_F(DeliveryTest, AReloadReleasesTheInFlightRecordForTheNextReadyPage) {
  const auto id = append_text("in flight during reload");
  step();
  verdict(*id, false, "nope");
  platform.advance(5s);
  step();
  ASSERT_TRUE(records()[0].in_flight_since);
  on_main_page_load(app, default_web_app_url(), PageLoad::started);
  EXPECT_FALSE(app.state->page_ready);
  EXPECT_FALSE(records()[0].in_flight_since);
  platform.advance(60s);
  step();
  EXPECT_EQ(dispatch_count(), 2u);  // nothing while the new page is not ready

  ASSERT_TRUE(core_command("web_ready").run(app, Json::object()).ok());
  ASSERT_EQ(dispatch_count(), 3u);  // sent again at once
  EXPECT_EQ(last_id(), *id);
  EXPECT_EQ(records()[0].refusals, 1u);
}

TEST_F(DeliveryTest, SigningInSendsNotesHeldAsSignedOut) {
  const auto id = append_text("needs an account");
  step();
  verdict(*id, false, "pro_required");
  EXPECT_TRUE(records()[0].held);
  platform.advance(1h);
  step();
  EXPECT_EQ(dispatch_count(), 1u);
  ASSERT_TRUE(core_command("set_ui").run(app, Json{{"ui", {{"signedIn", true}}}}).ok());
  EXPECT_EQ(dispatch_count(), 2u);
  EXPECT_FALSE(records()[0].held);
  EXPECT_EQ(outbox_records_from_text(read_file(outbox_json()))->front().held,
            true);  // releasing saves nothing
}

TEST(DeliveryLoop, StepsOnceASecondOfThePlatformClock) {
  // The loop never returns: its platform and application live as long as the process.
  struct Immortal {
    FakePlatform platform{std::nullopt};
    App app{platform};
  };
  Immortal& world = *std::make_unique<Immortal>().release();
  world.app.state = std::make_unique<AppState>(Ui{}, load_outbox(std::nullopt));
  WindowSpec main;
  main.label = "main";
  ASSERT_TRUE(world.platform.create_window(main).ok());
  world.app.state->page_ready = true;
  {
    auto outbox = world.app.state->outbox.lock();
    append_outbox_record(*outbox, world.platform, "text", "ticked", std::nullopt, std::nullopt);
  }
  std::thread([&world] { outbox_delivery_loop(world.app); }).detach();
  const auto scripts = [&world] {
    std::lock_guard lock(world.platform.mutex);
    return world.platform.scripts.size();
  };
  while (world.platform.sleepers_not_due() != 1)
    std::this_thread::yield();
  EXPECT_EQ(scripts(), 0u);
  world.platform.advance(999ms);
  while (world.platform.sleepers_not_due() != 1)
    std::this_thread::yield();
  EXPECT_EQ(scripts(), 0u);
  world.platform.advance(1ms);
  while (scripts() == 0)
    std::this_thread::yield();
  while (world.platform.sleepers_not_due() != 1)
    std::this_thread::yield();
  EXPECT_EQ(scripts(), 1u);
}

}  // namespace
}  // namespace quillo::testing
