/*
 * Tests the bar_submit command as run from the outbox command table. A submitted note is stored as
 * a text record and saved to outbox.json, the bar gives way to a morphing toast, and one capture
 * script is sent. Other tests cover the 5000-character cut, the 50-record limit, a failed save and
 * a text of the wrong JSON type.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "outbox/bar_submit.h"
#include "outbox_test_fixture.h"

namespace quillo::testing {
namespace {

class BarSubmitTest : public CaptureTest {
 protected:
  IpcAnswer submit(Json text) {
    // Built once and shared by every test; the lookup expects the table to contain "bar_submit".
    static const std::vector<Command> commands = outbox_commands();
    const auto it = std::find_if(commands.begin(), commands.end(),
                                 [](const Command& c) { return c.name == "bar_submit"; });
    // The argument is Json rather than a string, so tests can pass other types.
    return it->run(app, Json{{"text", std::move(text)}});
  }
  size_t index_of(std::string_view call) {
    const auto all = calls();
    // Answers the call's position in the recorded order, or the number of calls when it never
    // happened.
    return static_cast<size_t>(std::find(all.begin(), all.end(), call) - all.begin());
  }
};

TEST_F(BarSubmitTest, StoresTheNoteTurnsTheBarIntoTheToastAndSendsIt) {
  set_page_ready(true);
  show_bar(app);
  ASSERT_TRUE(platform.windows.at("bar").visible);
  auto answer = submit("  buy milk  ");
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(*answer, Json(true));

  ASSERT_EQ(records().size(), 1u);
  EXPECT_EQ(records()[0].text, "  buy milk  ");  // nothing trimmed
  EXPECT_EQ(records()[0].kind, "text");
  EXPECT_EQ(outbox_records_from_text(read_file(outbox_json()))->size(), 1u);

  const auto toasts = emitted("toast");
  ASSERT_EQ(toasts.size(), 1u);
  EXPECT_EQ(toasts[0].payload["morph"], true);
  EXPECT_TRUE(platform.windows.at("toast").visible);
  EXPECT_FALSE(platform.windows.at("bar").visible);
  // The toast is up before the bar goes.
  EXPECT_LT(index_of("show_panel_inactive toast"), index_of("hide_window bar"));
  ASSERT_EQ(scripts().size(), 1u);
  EXPECT_NE(scripts()[0].script.find("capture_text"), std::string::npos);
}

TEST_F(BarSubmitTest, AnEmptyNoteIsStoredLikeAnyOther) {
  EXPECT_EQ(*submit(""), Json(true));
  ASSERT_EQ(records().size(), 1u);
  EXPECT_EQ(records()[0].text, "");
}

TEST_F(BarSubmitTest, KeepsTheFirstFiveThousandCharacters) {
  const std::pair<std::string, std::string> cases[] = {
      {std::string(5000, 'a'), std::string(5000, 'a')},
      {std::string(5001, 'a'), std::string(5000, 'a')},
  };
  for (const auto& [text, stored] : cases) {
    ASSERT_EQ(*submit(text), Json(true));
    // A 5001-character note loses exactly its last character.
    EXPECT_EQ(records().back().text, stored);
  }
  std::string astral;
  for (int i = 0; i < 5001; ++i)
    astral += "😀";  // one character each, four bytes
  ASSERT_EQ(*submit(astral), Json(true));
  // The limit counts code points, not bytes: 5001 emoji keep 5000 of them, which is 20000 bytes.
  EXPECT_EQ(records().back().text, astral.substr(0, 5000 * 4));
  std::string mixed = std::string(4999, 'x') + "é😀";
  ASSERT_EQ(*submit(mixed), Json(true));
  // 4999 'x' plus é make 5000 characters. The emoji is dropped whole, never cut partway through
  // its bytes.
  EXPECT_EQ(records().back().text, std::string(4999, 'x') + "é");
}

TEST_F(BarSubmitTest, AFullOutboxRefusesWithoutWritingOrToasting) {
  // Fills the outbox to 50 records, where it refuses any more.
  for (int i = 0; i < 50; ++i)
    append_text("n" + std::to_string(i));
  const std::string saved = read_file(outbox_json());
  EXPECT_EQ(*submit("fifty-first"), Json(false));
  EXPECT_EQ(read_file(outbox_json()), saved);
  EXPECT_TRUE(emitted("toast").empty());
  EXPECT_EQ(records().size(), 50u);

  // A verdict on the first record frees a place, so the next note is stored.
  verdict(records()[0].id, true);
  EXPECT_EQ(*submit("fits again"), Json(true));
  EXPECT_EQ(records().back().text, "fits again");
}

TEST_F(BarSubmitTest, ANoteThatCannotBeSavedIsRefusedAndNotKeptInMemory) {
  ASSERT_EQ(*submit("first"), Json(true));
  const std::string saved = read_file(outbox_json());
  const size_t toasts = emitted("toast").size();
  // The save's temporary file cannot be created: a directory holds its name.
  std::filesystem::create_directory(dir.path() / "outbox.json.tmp");
  show_bar(app);
  EXPECT_EQ(*submit("second"), Json(false));
  // The refusal holds in memory too: the record list stays at one and the file is unchanged.
  EXPECT_EQ(records().size(), 1u);
  EXPECT_EQ(read_file(outbox_json()), saved);
  EXPECT_EQ(emitted("toast").size(), toasts) << "no toast says it was saved";
  EXPECT_TRUE(platform.windows.at("bar").visible) << "the bar keeps the words";

  std::filesystem::remove(dir.path() / "outbox.json.tmp");
  // Once the blocking directory is gone, the same text saves and the file lists both notes.
  EXPECT_EQ(*submit("second"), Json(true));
  const auto stored = outbox_records_from_text(read_file(outbox_json()));
  ASSERT_EQ(stored->size(), 2u);
  EXPECT_EQ(stored->back().text, "second");
}

TEST_F(BarSubmitTest, ATextThatIsNotAStringIsRejected) {
  auto answer = submit(5);
  ASSERT_FALSE(answer.ok());
  // The message names the argument, the command and the wrong JSON value with its type.
  EXPECT_EQ(answer.error(),
            "invalid args `text` for command `bar_submit`: invalid type: integer `5`, expected a string");
  EXPECT_TRUE(records().empty());
}

}  // namespace
}  // namespace quillo::testing
