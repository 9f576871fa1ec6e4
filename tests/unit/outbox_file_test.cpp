#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "outbox/outbox_file.h"
#include "outbox_test_fixture.h"
#include "support/file_faults.h"

namespace quillo::testing {
namespace {

Quil text_quil(std::string id, std::string text, uint64_t created_ms) {
  Quil q;
  q.id = std::move(id);
  q.text = std::move(text);
  q.created_ms = created_ms;
  return q;
}

constexpr std::string_view kTwoRecords =
    R"([{"id":"d1760000000000-1","kind":"text","text":"buy milk","file":null,"mime":null,)"
    R"("created_ms":1760000000000,"refusals":0,"tries":0,"held":false},)"
    R"({"id":"d1760000000001-2","kind":"voice","text":"","file":"1760000000001-2.bin",)"
    R"("mime":"audio/webm;codecs=opus","created_ms":1760000000001,"refusals":3,"tries":7,"held":true}])";

TEST(OutboxJson, WritesCompactRecordsWithKeysInRecordOrder) {
  Quil voice;
  voice.id = "d1760000000001-2";
  voice.kind = "voice";
  voice.file = "1760000000001-2.bin";
  voice.mime = "audio/webm;codecs=opus";
  voice.created_ms = 1760000000001;
  voice.refusals = 3;
  voice.tries = 7;
  voice.held = true;
  voice.in_flight_since = MonotonicTime{};  // never stored
  voice.next_attempt_at = MonotonicTime{};
  EXPECT_EQ(outbox_to_json_text({text_quil("d1760000000000-1", "buy milk", 1760000000000), voice}),
            kTwoRecords);
  EXPECT_EQ(outbox_to_json_text({}), "[]");
}

TEST(OutboxJson, EscapesOnlyWhatJsonRequires) {
  const auto text = outbox_to_json_text({text_quil("a", "say \"hi\"\\\n\t\x01 é 😀 </script>", 1)});
  EXPECT_EQ(
      text,
      R"([{"id":"a","kind":"text","text":"say \"hi\"\\\n\t\u0001 é 😀 </script>","file":null,"mime":null,)"
      R"("created_ms":1,"refusals":0,"tries":0,"held":false}])");
}

// The text member exactly as the JSON library writes it.
std::string library_text_member(std::string_view text) {
  return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string text_member_of(const std::string& json) {
  const size_t begin = json.find(",\"text\":") + 8;
  return json.substr(begin, json.find(",\"file\":") - begin);
}

TEST(OutboxJson, WritesStringsAsTheJsonLibraryDoes) {
  std::vector<std::string> texts = {
      "", "plain", "\x7F", "\xEF\xBF\xBF", "\xF4\x8F\xBF\xBF", "\xED\x9F\xBF", "\xEE\x80\x80", "a\"b\\c/d"};
  for (int c = 0; c < 0x20; ++c)
    texts.push_back(std::string("<") + char(c) + ">");
  std::mt19937 random(7);
  const char* pieces[] = {"a", "\"", "\\", "\n", "\x01", "\x1F", "é", "€", "😀", " ", "\xC2\x80", "\xDF\xBF"};
  for (int i = 0; i < 300; ++i) {
    std::string text;
    for (int n = random() % 40; n > 0; --n)
      text += pieces[random() % std::size(pieces)];
    texts.push_back(text);
  }
  for (const std::string& text : texts) {
    const std::string json = outbox_to_json_text({text_quil("a", text, 1)});
    ASSERT_EQ(text_member_of(json), library_text_member(text)) << text;
    ASSERT_EQ(outbox_records_from_text(json)->front().text, text);
  }
}

TEST(OutboxJson, TextThatIsNotUtf8IsWrittenWithReplacementCharacters) {
  const std::string_view invalid[] = {"\xFF",     "a\xC0\xAF",   "\xED\xA0\x80", "\xF4\x90\x80\x80",
                                      "\xE2\x82", "\xF0\x9F\x98"};
  for (std::string_view text : invalid) {
    const std::string json = outbox_to_json_text({text_quil("a", std::string(text), 1)});
    auto read = outbox_records_from_text(json);
    ASSERT_TRUE(read.ok()) << json;
    EXPECT_NE(read->front().text.find("\xEF\xBF\xBD"), std::string::npos);
  }
}

TEST(OutboxJson, ReadsWhatItWrites) {
  auto records = outbox_records_from_text(kTwoRecords);
  ASSERT_TRUE(records.ok()) << records.error();
  ASSERT_EQ(records->size(), 2u);
  const Quil& voice = (*records)[1];
  EXPECT_EQ(voice.kind, "voice");
  EXPECT_EQ(voice.file, "1760000000001-2.bin");
  EXPECT_EQ(voice.mime, "audio/webm;codecs=opus");
  EXPECT_EQ(voice.refusals, 3u);
  EXPECT_EQ(voice.tries, 7u);
  EXPECT_TRUE(voice.held);
  EXPECT_FALSE(voice.in_flight_since);
  EXPECT_FALSE(voice.next_attempt_at);
  EXPECT_EQ(outbox_to_json_text(*records), kTwoRecords);
}

struct ReaderCase {
  std::string_view name;
  std::string_view text;
  bool ok;
  std::string_view error_part = "";
};

TEST(OutboxJson, ReaderRules) {
  const ReaderCase cases[] = {
      {"empty array", "[]", true},
      {"white space around", " \t\r\n[ {\"id\":\"a\", \"text\":\"t\", \"created_ms\": 5} ]\n ", true},
      {"only the required keys", R"([{"id":"a","text":"t","created_ms":5}])", true},
      {"null file and mime", R"([{"id":"a","text":"t","created_ms":5,"file":null,"mime":null}])", true},
      {"unknown keys skipped", R"([{"id":"a","text":"t","created_ms":5,"extra":{"x":[1,null]}}])", true},
      {"any kind", R"([{"id":"a","kind":"sketch","text":"t","created_ms":5}])", true},
      {"empty text", "", false},
      {"missing id", R"([{"text":"t","created_ms":5}])", false, "missing field `id`"},
      {"missing text", R"([{"id":"a","created_ms":5}])", false, "missing field `text`"},
      {"missing created_ms", R"([{"id":"a","text":"t"}])", false, "missing field `created_ms`"},
      {"key twice", R"([{"id":"a","id":"b","text":"t","created_ms":5}])", false},
      {"null kind", R"([{"id":"a","kind":null,"text":"t","created_ms":5}])", false},
      {"null held", R"([{"id":"a","text":"t","created_ms":5,"held":null}])", false},
      {"negative refusals", R"([{"id":"a","text":"t","created_ms":5,"refusals":-1}])", false},
      {"tries beyond 32 bits", R"([{"id":"a","text":"t","created_ms":5,"tries":4294967296}])", false},
      {"fractional created_ms", R"([{"id":"a","text":"t","created_ms":5.5}])", false},
      {"numeric id", R"([{"id":1,"text":"t","created_ms":5}])", false},
      {"record not an object", "[1]", false, "expected struct Quil"},
      {"not an array", R"({"id":"a","text":"t","created_ms":5})", false},
      {"a second value", "[] []", false},
      {"one bad record among good ones",
       R"([{"id":"a","text":"t","created_ms":5},{"id":"b","text":"t"},{"id":"c","text":"t","created_ms":5}])",
       false},
  };
  for (const ReaderCase& c : cases) {
    auto records = outbox_records_from_text(c.text);
    EXPECT_EQ(records.ok(), c.ok) << c.name;
    if (!records.ok() && !c.error_part.empty()) {
      EXPECT_NE(records.error().find(c.error_part), std::string::npos) << c.name << ": " << records.error();
    }
  }
}

TEST(OutboxJson, DefaultsOfOptionalFields) {
  auto records = outbox_records_from_text(R"([{"id":"a","text":"t","created_ms":5}])");
  ASSERT_TRUE(records.ok());
  const Quil& q = records->front();
  EXPECT_EQ(q.kind, "text");
  EXPECT_FALSE(q.file);
  EXPECT_FALSE(q.mime);
  EXPECT_EQ(q.refusals, 0u);
  EXPECT_EQ(q.tries, 0u);
  EXPECT_FALSE(q.held);
}

class OutboxFileTest : public ::testing::Test {
 protected:
  std::filesystem::path json() const { return dir.path() / "outbox.json"; }
  std::filesystem::path corrupt() const { return dir.path() / "outbox.json.corrupt"; }
  TempDir dir;
};

TEST_F(OutboxFileTest, AMissingFileIsAnEmptyOutboxWithItsPath) {
  const Outbox outbox = load_outbox(json());
  EXPECT_TRUE(outbox.records.empty());
  EXPECT_EQ(outbox.path, json());
  EXPECT_EQ(outbox.seq, 0u);
  EXPECT_FALSE(std::filesystem::exists(corrupt()));
}

TEST_F(OutboxFileTest, NoDataDirectoryMeansNoPathAndNothingSaved) {
  Outbox outbox = load_outbox(std::nullopt);
  EXPECT_FALSE(outbox.path);
  outbox.records.push_back(text_quil("a", "t", 1));
  EXPECT_TRUE(save_outbox(outbox).ok()) << "nothing to save to";
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(OutboxFileTest, AnUnreadableFileIsKeptAsideNotOverwritten) {
  const std::string bad = R"([{"id":"a","text":"lost words"}])";  // no created_ms
  write_file(json(), bad);
  Outbox outbox = load_outbox(json());
  EXPECT_TRUE(outbox.records.empty());
  EXPECT_EQ(outbox.path, json());
  EXPECT_EQ(read_file(corrupt()), bad);
  EXPECT_FALSE(std::filesystem::exists(json()));

  outbox.records.push_back(text_quil("b", "new", 2));
  ASSERT_TRUE(save_outbox(outbox).ok());
  EXPECT_EQ(read_file(corrupt()), bad);
  auto saved = outbox_records_from_text(read_file(json()));
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(saved->size(), 1u);
}

TEST_F(OutboxFileTest, EveryUnreadableFileIsKeptUnderItsOwnName) {
  const std::string copies[] = {"[{\"first", "[{\"second", "[{\"third"};
  for (const std::string& copy : copies) {
    write_file(json(), copy);
    EXPECT_TRUE(load_outbox(json()).records.empty());
  }
  EXPECT_EQ(read_file(corrupt()), copies[0]);
  EXPECT_EQ(read_file(corrupt().string() + ".1"), copies[1]);
  EXPECT_EQ(read_file(corrupt().string() + ".2"), copies[2]);
  EXPECT_FALSE(std::filesystem::exists(json()));
}

TEST_F(OutboxFileTest, SomethingThatIsNoFileStartsEmptyAndIsMovedOutOfTheWay) {
  const std::pair<const char*, std::function<void()>> cases[] = {
      {"a directory", [&] { std::filesystem::create_directories(json() / "inside"); }},
      {"a FIFO", [&] { make_fifo(json()); }},  // with no writer: a blocking open waits for ever
  };
  for (const auto& [what, make] : cases) {
    SCOPED_TRACE(what);
    make();
    Outbox outbox = load_outbox(json());
    EXPECT_TRUE(outbox.records.empty());
    EXPECT_EQ(outbox.path, json());
    EXPECT_FALSE(std::filesystem::exists(json()));
    outbox.records.push_back(text_quil("a", "saved again", 1));
    ASSERT_TRUE(save_outbox(outbox).ok());
    EXPECT_EQ(load_outbox(json()).records.size(), 1u);
    std::filesystem::remove(json());
  }
  EXPECT_TRUE(std::filesystem::is_directory(corrupt()));
  EXPECT_TRUE(std::filesystem::is_fifo(corrupt().string() + ".1"));
}

TEST_F(OutboxFileTest, ATruncatedFileAtEveryLengthLoadsEmptyAndIsKeptAside) {
  std::vector<Quil> records = {text_quil("d1-1", "first ünïcödé 😀", 1), text_quil("d2-2", "", 2)};
  records[1].kind = "image";
  records[1].file = "2-2.bin";
  records[1].mime = "image/png";
  records[1].refusals = 2;
  const std::string full = outbox_to_json_text(records);
  for (size_t length = 0; length < full.size(); ++length) {
    std::filesystem::remove(corrupt());
    write_file(json(), full.substr(0, length));
    const Outbox outbox = load_outbox(json());
    ASSERT_TRUE(outbox.records.empty()) << length;
    ASSERT_EQ(read_file(corrupt()), full.substr(0, length)) << length;
    ASSERT_FALSE(std::filesystem::exists(json())) << length;
  }
  write_file(json(), full);
  EXPECT_EQ(load_outbox(json()).records.size(), 2u);
}

TEST_F(OutboxFileTest, ARestartKeepsCountersAndHoldsAndMakesEveryRecordDue) {
  Outbox outbox = load_outbox(json());
  Quil q = text_quil("d5-1", "kept", 5);
  q.refusals = 4;
  q.tries = 9;
  q.held = true;
  q.in_flight_since = MonotonicTime(std::chrono::hours(2));
  q.next_attempt_at = MonotonicTime(std::chrono::hours(3));
  outbox.records.push_back(q);
  outbox.seq = 7;
  ASSERT_TRUE(save_outbox(outbox).ok());

  const Outbox again = load_outbox(json());
  ASSERT_EQ(again.records.size(), 1u);
  EXPECT_EQ(again.records[0].refusals, 4u);
  EXPECT_EQ(again.records[0].tries, 9u);
  EXPECT_TRUE(again.records[0].held);
  EXPECT_FALSE(again.records[0].in_flight_since);
  EXPECT_FALSE(again.records[0].next_attempt_at);
  EXPECT_EQ(again.seq, 0u);
}

TEST_F(OutboxFileTest, SavingReplacesTheFileThroughATemporaryOne) {
  Outbox outbox = load_outbox(dir.path() / "nested" / "deeper" / "outbox.json");
  outbox.records.push_back(text_quil("a", "one", 1));
  ASSERT_TRUE(save_outbox(outbox).ok());  // creates the missing directories
  const auto path = *outbox.path;
  EXPECT_EQ(read_file(path), outbox_to_json_text(outbox.records));
  EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp"));

  // A temporary file left by a crash is neither read nor in the way.
  write_file(path.string() + ".tmp", "[{\"torn");
  EXPECT_EQ(load_outbox(path).records.size(), 1u);
  outbox.records.push_back(text_quil("b", "two", 2));
  ASSERT_TRUE(save_outbox(outbox).ok());
  EXPECT_EQ(read_file(path), outbox_to_json_text(outbox.records));
  EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp"));
}

TEST_F(OutboxFileTest, AFailedWriteLeavesThePreviousFile) {
  Outbox outbox = load_outbox(json());
  outbox.records.push_back(text_quil("a", "one", 1));
  ASSERT_TRUE(save_outbox(outbox).ok());
  const std::string before = read_file(json());
  std::filesystem::create_directory(json().string() + ".tmp");  // the temporary file cannot be written
  outbox.records.push_back(text_quil("b", "two", 2));
  EXPECT_FALSE(save_outbox(outbox).ok());
  EXPECT_EQ(read_file(json()), before);
  EXPECT_EQ(outbox.records.size(), 2u);  // memory stays as it is
}

}  // namespace
}  // namespace quillo::testing
