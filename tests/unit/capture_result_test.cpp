#include <gtest/gtest.h>

#include "outbox/capture_result.h"
#include "outbox/delivery.h"
#include "outbox_test_fixture.h"
#include "tray/tray.h"

namespace quillo::testing {
namespace {

using namespace std::chrono_literals;

const Command& command(std::string_view name) {
  static const std::vector<Command> commands = outbox_commands();
  for (const Command& c : commands)
    if (c.name == name) return c;
  throw std::logic_error("no command");
}

TEST(CaptureResultDecoding, Rules) {
  struct Case {
    std::string_view json;
    bool ok;
    std::string_view error = "";
  };
  const Case cases[] = {
      {R"({"id":"a","ok":true})", true},
      {R"({"id":"a","ok":false,"reason":null})", true},
      {R"({"id":"a","ok":false,"reason":"offline","extra":[1]})", true},
      {R"({"ok":true})", false, "missing field `id`"},
      {R"({"id":"a"})", false, "missing field `ok`"},
      {R"({"id":"a","ok":"yes"})", false, "invalid type: string \"yes\", expected a boolean at `ok`"},
      {R"({"id":"a","ok":null})", false},
      {R"({"id":"a","ok":false,"reason":5})", false},
      {R"(["a",true])", false, "expected struct CaptureResult"},
  };
  for (const Case& c : cases) {
    auto decoded = decode_capture_result(Json::parse(c.json));
    EXPECT_EQ(decoded.ok(), c.ok) << c.json;
    if (!decoded.ok()) {
      EXPECT_NE(decoded.error().find(c.error), std::string::npos) << decoded.error();
    }
  }
  auto full = decode_capture_result(Json::parse(R"({"id":"d1-1","ok":false,"reason":"pro_required"})"));
  ASSERT_TRUE(full.ok());
  EXPECT_EQ(full->id, "d1-1");
  EXPECT_FALSE(full->ok);
  EXPECT_EQ(full->reason, "pro_required");
}

class CaptureResultTest : public CaptureTest {
 protected:
  void SetUp() override {
    CaptureTest::SetUp();
    set_page_ready(true);
  }
  size_t dispatch_count() { return scripts().size(); }
  std::string last_script() { return scripts().back().script; }
  void step() { send_next_outbox_record(app); }
  IpcAnswer invoke(Json result) {
    return command("capture_result").run(app, Json{{"result", std::move(result)}});
  }
  std::vector<Quil> saved() { return *outbox_records_from_text(read_file(outbox_json())); }
};

TEST_F(CaptureResultTest, TheCommandAnswersNullOrRejectsItsArgument) {
  const auto id = append_text("a");
  auto answer = invoke({{"id", *id}, {"ok", true}});
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(*answer, Json(nullptr));
  EXPECT_TRUE(records().empty());

  append_text("b");
  auto rejected = command("capture_result").run(app, Json{{"result", {{"id", "x"}}}});
  ASSERT_FALSE(rejected.ok());
  EXPECT_EQ(rejected.error(), "invalid args `result` for command `capture_result`: missing field `ok`");
  auto missing = command("capture_result").run(app, Json::object());
  EXPECT_EQ(missing.error(),
            "invalid args `result` for command `capture_result`: command capture_result missing required key "
            "result");
  EXPECT_EQ(records().size(), 1u);
}

struct VerdictCase {
  std::string_view name;
  bool ok;
  std::optional<std::string> reason;
  bool removed;
  bool held;
  uint32_t tries;
  uint32_t refusals;
  std::optional<int> retry_after_s;  // none: due only when released
};

TEST_F(CaptureResultTest, VerdictTable) {
  const VerdictCase cases[] = {
      {"taken", true, std::nullopt, true, false, 0, 0, std::nullopt},
      {"ok wins over offline", true, "offline", true, false, 0, 0, std::nullopt},
      {"empty", false, "empty", true, false, 0, 0, std::nullopt},
      {"offline", false, "offline", false, false, 1, 0, 5},
      {"signed out", false, "signed_out", false, true, 0, 0, std::nullopt},
      {"pro required", false, "pro_required", false, true, 0, 0, std::nullopt},
      {"other letter case is a refusal", false, "Offline", false, false, 1, 1, 5},
      {"other letter case is a refusal", false, "SIGNED_OUT", false, false, 1, 1, 5},
      {"Empty is a refusal", false, "Empty", false, false, 1, 1, 5},
      {"no reason is a refusal", false, std::nullopt, false, false, 1, 1, 5},
      {"any other reason is a refusal", false, "too long", false, false, 1, 1, 5},
  };
  for (const VerdictCase& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    const auto id = append_text("the note");
    const auto behind = append_text("behind");
    step();
    const size_t dispatched = dispatch_count();
    verdict(*id, c.ok, c.reason);
    if (c.removed) {
      ASSERT_EQ(records().size(), 1u);
      EXPECT_EQ(saved().size(), 1u);
      // The next record goes out at once.
      ASSERT_EQ(dispatch_count(), dispatched + 1);
      EXPECT_NE(last_script().find(*behind), std::string::npos);
    } else {
      ASSERT_EQ(records().size(), 2u);
      const Quil q = records()[0];
      EXPECT_FALSE(q.in_flight_since);
      EXPECT_EQ(q.held, c.held);
      EXPECT_EQ(q.tries, c.tries);
      EXPECT_EQ(q.refusals, c.refusals);
      const Quil stored = saved()[0];
      EXPECT_EQ(stored.held, c.held);
      EXPECT_EQ(stored.tries, c.tries);
      EXPECT_EQ(stored.refusals, c.refusals);
      step();
      EXPECT_EQ(dispatch_count(), dispatched);  // nothing goes out at once
      if (c.retry_after_s) {
        platform.advance(std::chrono::seconds(*c.retry_after_s) - 1ms);
        step();
        EXPECT_EQ(dispatch_count(), dispatched);
        platform.advance(1ms);
        step();
        ASSERT_EQ(dispatch_count(), dispatched + 1);
        EXPECT_NE(last_script().find(*id), std::string::npos);
      } else {
        platform.advance(1h);
        step();
        EXPECT_EQ(dispatch_count(), dispatched);
      }
    }
    // Empty the outbox for the next case.
    for (const Quil& q : records())
      verdict(q.id, true);
  }
}

TEST_F(CaptureResultTest, RefusalsRaiseTriesAndSoTheBackoff) {
  const auto id = append_text("refused twice");
  step();
  verdict(*id, false, "nope");
  platform.advance(5s);
  step();
  EXPECT_EQ(dispatch_count(), 2u);
  verdict(*id, false, "nope");
  platform.advance(9999ms);
  step();
  EXPECT_EQ(dispatch_count(), 2u);
  platform.advance(1ms);
  step();
  EXPECT_EQ(dispatch_count(), 3u);
  verdict(*id, false, "offline");
  platform.advance(19999ms);
  step();
  EXPECT_EQ(dispatch_count(), 3u);
  platform.advance(1ms);
  step();
  EXPECT_EQ(dispatch_count(), 4u);
}

TEST_F(CaptureResultTest, TheFifthRefusalGivesTheWordsBackToTheBar) {
  const auto id = append_text("my precious words");
  append_text("behind");
  for (int refusal = 1; refusal <= 4; ++refusal)
    verdict(*id, false, "nope");
  EXPECT_EQ(records()[0].refusals, 4u);
  step();
  const size_t dispatched = dispatch_count();
  verdict(*id, false, "nope");
  ASSERT_EQ(records().size(), 1u);
  EXPECT_EQ(records()[0].text, "behind");
  EXPECT_EQ(saved().size(), 1u);
  const auto returned = emitted("returned");
  ASSERT_EQ(returned.size(), 1u);
  EXPECT_EQ(returned[0].payload.dump(), R"({"reason":"failed","text":"my precious words"})");
  EXPECT_TRUE(platform.windows.at("bar").visible);
  EXPECT_TRUE(platform.windows.at("bar").focused);
  EXPECT_EQ(dispatch_count(), dispatched);  // the next record waits for the next step
  step();
  EXPECT_EQ(dispatch_count(), dispatched + 1);
}

TEST_F(CaptureResultTest, WithoutTheBarWindowTheWordsStayInTheOutbox) {
  platform.windows.erase("bar");
  const auto id = append_text("words");
  for (int refusal = 1; refusal <= 6; ++refusal)
    verdict(*id, false, std::nullopt);
  ASSERT_EQ(records().size(), 1u);
  EXPECT_EQ(records()[0].text, "words");
  EXPECT_EQ(records()[0].refusals, 6u);
  EXPECT_TRUE(records()[0].next_attempt_at) << "retried like any refused note";
  ASSERT_EQ(saved().size(), 1u);
  EXPECT_EQ(saved()[0].refusals, 6u);
  EXPECT_TRUE(emitted("returned").empty());
}

TEST_F(CaptureResultTest, AVoiceNoteRefusedFiveTimesIsDroppedAndTheNextGoesOut) {
  const auto voice = store_payload("voice", "sound", "audio/webm");
  const auto file = files_dir() / *records()[0].file;
  const auto behind = append_text("behind");
  for (int refusal = 1; refusal <= 4; ++refusal)
    verdict(*voice, false, "nope");
  step();
  const size_t dispatched = dispatch_count();
  verdict(*voice, false, "nope");
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_TRUE(emitted("returned").empty());
  ASSERT_EQ(dispatch_count(), dispatched + 1);
  EXPECT_NE(last_script().find(*behind), std::string::npos);
}

TEST_F(CaptureResultTest, AnEmptyTypedNoteRefusedFiveTimesIsDroppedLikeAVoiceNote) {
  const auto empty = append_text("");
  append_text("behind");
  for (int refusal = 1; refusal <= 5; ++refusal)
    verdict(*empty, false, "nope");
  EXPECT_TRUE(emitted("returned").empty());
  EXPECT_EQ(records().size(), 1u);
  EXPECT_EQ(dispatch_count(), 1u);
}

TEST_F(CaptureResultTest, AnUnknownIdChangesNothingButStillRefreshesTheTray) {
  ASSERT_TRUE(build_tray(app).ok());
  {
    auto outbox = app.state->outbox.lock();  // appended without a refresh
    append_outbox_record(*outbox, platform, "text", "waiting", std::nullopt, std::nullopt);
  }
  const std::string before = read_file(outbox_json());
  ASSERT_TRUE(platform.menu.empty() || platform.menu.front() != "waiting");
  verdict("d0-404", true);
  EXPECT_EQ(read_file(outbox_json()), before);
  EXPECT_EQ(records().size(), 1u);
  EXPECT_EQ(dispatch_count(), 0u);
  ASSERT_FALSE(platform.menu.empty());
  EXPECT_EQ(platform.menu.front(), "waiting");
}

}  // namespace
}  // namespace quillo::testing
