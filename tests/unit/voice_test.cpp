/*
 * Exercises voice capture through the CaptureTest fixture's fake platform. toggle_voice shows the
 * bar and starts or toggles recording. bar_submit_voice decodes base64 audio, stores a voice
 * record with its file, turns the bar into a toast and runs a script. Submissions are checked for
 * strict base64, a size cap, mime essence, malformed arguments and outbox failures.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "capture/capture.h"
#include "outbox_test_fixture.h"
#include "support/base64.h"

namespace quillo::testing {
namespace {

class VoiceTest : public CaptureTest {
 protected:
  // Finds the command by name in the list from capture_commands, built once per process through
  // the static. The command must exist, since the iterator is used without an end check.
  IpcAnswer submit_voice_args(const Json& args) {
    static const std::vector<Command> commands = capture_commands();
    const auto it = std::find_if(commands.begin(), commands.end(),
                                 [](const Command& c) { return c.name == "bar_submit_voice"; });
    return it->run(app, args);
  }
  IpcAnswer submit_voice(std::string_view base64, std::string_view mime = "audio/webm") {
    return submit_voice_args(Json{{"base64", base64}, {"mime", mime}});
  }
};

TEST_F(VoiceTest, TheVoiceActionStartsRecordingThenTogglesTheVisibleBar) {
  // The first press, with the bar hidden, shows it and asks for recording with voice_start rather
  // than voice_toggle.
  toggle_voice(app);
  EXPECT_EQ(emitted("voice_start").size(), 1u);
  EXPECT_TRUE(emitted("voice_toggle").empty());
  EXPECT_TRUE(platform.windows.at("bar").visible);
  EXPECT_EQ(emitted("shown").size(), 1u);
  // With the bar now visible, a second press emits voice_toggle and voice_start stays at one.
  toggle_voice(app);
  EXPECT_EQ(emitted("voice_start").size(), 1u);
  EXPECT_EQ(emitted("voice_toggle").size(), 1u);
}

// On a busy machine the bar's page may still be loading when the user asks for a recording.
TEST_F(VoiceTest, AVoicePressBeforeTheBarsPageListensStartsRecordingOnceItDoes) {
  toggle_voice(app);
  // Nothing is delivered while the bar's page has not listened for voice_start; the listen call
  // below releases the held event to "bar".
  EXPECT_TRUE(platform.delivered.empty());
  (void)platform.invoke_as("bar", "quillo://localhost/bar.html", "listen", {{"event", "voice_start"}});
  ASSERT_EQ(platform.delivered.size(), 1u);
  EXPECT_EQ(platform.delivered[0].first, "bar");
  EXPECT_EQ(platform.delivered[0].second.event, "voice_start");
}

TEST_F(VoiceTest, WithoutTheBarTheVoiceActionDoesNothing) {
  // The fixture is torn down first so that a second FakePlatform on the same directory, with no
  // bar window, can back its own App.
  CaptureTest::TearDown();
  FakePlatform bare(dir.path());
  App without_bar(bare);
  toggle_voice(without_bar);
  EXPECT_TRUE(bare.emitted.empty());
  EXPECT_TRUE(bare.calls.empty());
}

TEST_F(VoiceTest, StoresARecordingTurnsTheBarIntoTheToastAndSendsIt) {
  set_page_ready(true);
  show_bar(app);
  const std::string audio = "\x1a\x45\xdf\xa3 webm bytes";
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(audio.data()), audio.size());
  ASSERT_EQ(*submit_voice(base64_encode(bytes), "audio/webm;codecs=opus"), Json(true));
  ASSERT_EQ(records().size(), 1u);
  EXPECT_EQ(records()[0].kind, "voice");
  EXPECT_EQ(records()[0].text, "");
  EXPECT_EQ(records()[0].mime, "audio/webm");
  EXPECT_EQ(read_file(files_dir() / *records()[0].file), audio);
  const auto toasts = emitted("toast");
  ASSERT_EQ(toasts.size(), 1u);
  // morph is true because the bar itself becomes the toast, which is why the bar is hidden
  // afterwards.
  EXPECT_EQ(toasts[0].payload["morph"], true);
  EXPECT_FALSE(platform.windows.at("bar").visible);
  ASSERT_EQ(scripts().size(), 1u);
  EXPECT_NE(scripts()[0].script.find("capture_voice"), std::string::npos);
  EXPECT_NE(scripts()[0].script.find("data:audio/webm;base64,"), std::string::npos);
}

TEST_F(VoiceTest, OnlyStrictStandardBase64IsAccepted) {
  // Length must be a multiple of four with "=" padding, and the bits left over after the last byte
  // must be zero.
  const std::pair<std::string, bool> cases[] = {
      {"", false},  // no bytes
      {"AAAA", true},
      {"AA==", true},
      {"AAA=", true},
      {"+/+/", true},
      {"AAA", false},  // closing "=" missing
      {"AA", false},
      {"AB==", false},  // bits after the data not zero
      {"AAB=", false},
      {"AA AA===", false},                     // white space
      {"AAAA\n", false},                       // line break
      {"-_-_", false},                         // URL-safe alphabet
      {"data:audio/webm;base64,AAAA", false},  // data-URL prefix
      {"A===", false},
      {"====", false},
      {"AA=A", false},
  };
  // Counts only accepted rows, so every rejected input must leave the record count unchanged.
  size_t stored = 0;
  for (const auto& [text, accepted] : cases) {
    EXPECT_EQ(*submit_voice(text), Json(accepted)) << text;
    if (accepted) ++stored;
    EXPECT_EQ(records().size(), stored) << text;
  }
}

TEST_F(VoiceTest, KeepsRecordingsOfUpToSixMebibytes) {
  // 6291456 is 6 × 1024 × 1024 bytes; one byte more is refused, so only the first case leaves a
  // record.
  const std::pair<size_t, bool> cases[] = {{6291456, true}, {6291457, false}};
  for (const auto& [size, kept] : cases) {
    const std::vector<uint8_t> audio(size, 0x5a);
    EXPECT_EQ(*submit_voice(base64_encode(audio)), Json(kept)) << size;
  }
  ASSERT_EQ(records().size(), 1u);
  EXPECT_EQ(std::filesystem::file_size(files_dir() / *records()[0].file), 6291456u);
}

TEST_F(VoiceTest, TheMimeTypeIsCutToAKnownEssence) {
  // Parameters are dropped from a known type; audio/ogg falls back to application/octet-stream.
  const std::pair<std::string, std::string> cases[] = {
      {"audio/webm;codecs=opus", "audio/webm"},
      {"audio/mp4", "audio/mp4"},
      {"audio/ogg;codecs=opus", "application/octet-stream"},
  };
  for (const auto& [given, stored] : cases) {
    ASSERT_EQ(*submit_voice("AAAA", given), Json(true));
    EXPECT_EQ(records().back().mime, stored) << given;
  }
}

TEST_F(VoiceTest, AFullOrUnsavableOutboxAnswersFalseAndKeepsNothing) {
  // Fifty records fill the outbox, so the next voice submission is refused.
  for (int i = 0; i < 50; ++i)
    append_text("n" + std::to_string(i));
  EXPECT_EQ(*submit_voice("AAAA"), Json(false));
  EXPECT_EQ(records().size(), 50u);
  EXPECT_TRUE(emitted("toast").empty());

  // With the records cleared, a directory at the temp-file path makes the save fail; files_dir
  // must then be left empty.
  outbox_unlocked().records.clear();
  std::filesystem::create_directory(dir.path() / "outbox.json.tmp");  // the save cannot write its file
  EXPECT_EQ(*submit_voice("AAAA"), Json(false));
  EXPECT_TRUE(records().empty());
  EXPECT_TRUE(emitted("toast").empty());
  EXPECT_TRUE(std::filesystem::is_empty(files_dir()));
}

TEST_F(VoiceTest, MissingOrNonStringArgumentsAreRejected) {
  // Each case lacks a field or has a non-string one; these make the command fail outright (answer
  // not ok) rather than answer false.
  const Json cases[] = {Json{{"mime", "audio/webm"}}, Json{{"base64", "AAAA"}},
                        Json{{"base64", 5}, {"mime", "audio/webm"}},
                        Json{{"base64", "AAAA"}, {"mime", nullptr}}};
  for (const Json& args : cases) {
    const auto answer = submit_voice_args(args);
    EXPECT_FALSE(answer.ok()) << args.dump();
  }
  EXPECT_TRUE(records().empty());
}

}  // namespace
}  // namespace quillo::testing
