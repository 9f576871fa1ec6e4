#include <gtest/gtest.h>

#include <set>

#include "outbox_test_fixture.h"

namespace quillo::testing {
namespace {

using OutboxStoreTest = CaptureTest;

TEST_F(OutboxStoreTest, IdsCarryTheWallClockAndASequenceNumber) {
  platform.set_wall_clock(WallTime(std::chrono::microseconds(1'760'000'000'123'999)));
  const auto first = append_text("a");
  const auto second = append_text("b");  // same millisecond
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, "d1760000000123-1");
  EXPECT_EQ(*second, "d1760000000123-2");
  EXPECT_EQ(records()[0].created_ms, 1760000000123u);
  EXPECT_EQ(outbox_records_from_text(read_file(outbox_json()))->size(), 2u);  // each append is saved
}

TEST_F(OutboxStoreTest, NowMsIsZeroBeforeTheEpoch) {
  platform.set_wall_clock(WallTime(std::chrono::milliseconds(-5)));
  EXPECT_EQ(now_ms(platform), 0u);
  platform.set_wall_clock(WallTime(std::chrono::microseconds(2'999)));
  EXPECT_EQ(now_ms(platform), 2u);
}

TEST_F(OutboxStoreTest, HoldsFiftyRecords) {
  for (int i = 0; i < 50; ++i)
    ASSERT_TRUE(append_text("note " + std::to_string(i)));
  const std::string saved = read_file(outbox_json());
  EXPECT_FALSE(append_text("one too many"));
  EXPECT_FALSE(store_payload("voice", "bytes", "audio/webm"));
  EXPECT_EQ(read_file(outbox_json()), saved);
  EXPECT_EQ(records().size(), 50u);
  EXPECT_FALSE(std::filesystem::exists(files_dir()) && !std::filesystem::is_empty(files_dir()));
  EXPECT_EQ(outbox_unlocked().seq, 50u);  // a refused append takes no number
}

TEST_F(OutboxStoreTest, StoresAPayloadFileThenItsRecord) {
  platform.set_wall_clock(WallTime(std::chrono::milliseconds(1'760'000'000'500)));
  const auto id = store_payload("voice", std::string("\0\x01\xFFvoice", 8), "audio/webm;codecs=opus");
  ASSERT_TRUE(id);
  EXPECT_EQ(*id, "d1760000000500-1");
  const Quil q = records().at(0);
  EXPECT_EQ(q.kind, "voice");
  EXPECT_EQ(q.text, "");
  EXPECT_EQ(q.file, "1760000000500-1.bin");
  EXPECT_EQ(q.mime, "audio/webm;codecs=opus");
  EXPECT_EQ(read_file(files_dir() / "1760000000500-1.bin"), std::string("\0\x01\xFFvoice", 8));
}

TEST_F(OutboxStoreTest, APayloadIsNotStoredWithoutBytesOrDirectory) {
  EXPECT_FALSE(store_payload("image", "", "image/png"));
  write_file(files_dir(), "a file where the directory belongs");
  EXPECT_FALSE(store_payload("image", "png", "image/png"));
  EXPECT_TRUE(records().empty());
  EXPECT_EQ(outbox_unlocked().seq, 0u);
}

TEST_F(OutboxStoreTest, WithoutADataDirectoryTextLivesInMemoryAndPayloadsAreRefused) {
  auto outbox = app.state->outbox.lock();
  outbox->path.reset();
  EXPECT_TRUE(append_outbox_record(*outbox, platform, "text", "in memory", std::nullopt, std::nullopt));
  const uint8_t byte = 1;
  EXPECT_FALSE(store_outbox_payload(*outbox, platform, "voice", std::span(&byte, 1), "audio/webm"));
  EXPECT_FALSE(outbox_files_dir(*outbox));
  EXPECT_EQ(outbox->records.size(), 1u);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(OutboxStoreTest, APayloadWhoseRecordCannotBeSavedIsNotStored) {
  std::filesystem::create_directory(dir.path() / "outbox.json.tmp");  // where the save must write
  EXPECT_FALSE(store_payload("voice", "sound", "audio/webm"));
  EXPECT_TRUE(records().empty());
  EXPECT_TRUE(std::filesystem::is_empty(files_dir())) << "no payload file without its record";
}

TEST_F(OutboxStoreTest, AClockSetBackAfterARestartReusesNoIdAndNoPayloadFile) {
  const WallTime instant(std::chrono::milliseconds(1'760'000'000'500));
  platform.set_wall_clock(instant);
  const auto old_voice = store_payload("voice", "old sound", "audio/webm");
  const auto old_text = append_text("old words");
  ASSERT_TRUE(old_voice && old_text);
  const std::string old_file = *records()[0].file;
  // A payload no record names yet (the process ended between the file and its record).
  write_file(files_dir() / "1760000000500-3.bin", "orphan");

  // A restart: the sequence starts again at 0, and the clock stands on the same millisecond.
  app.state = std::make_unique<AppState>(Ui{}, load_outbox(outbox_json()));
  platform.set_wall_clock(instant);
  const auto new_voice = store_payload("voice", "new sound", "audio/webm");
  const auto new_text = append_text("new words");
  ASSERT_TRUE(new_voice && new_text);

  const std::vector<Quil> all = records();
  ASSERT_EQ(all.size(), 4u);
  std::set<std::string> ids;
  for (const Quil& q : all)
    ids.insert(q.id);
  EXPECT_EQ(ids.size(), 4u);
  const std::string new_file = *all[2].file;
  EXPECT_NE(new_file, old_file);
  EXPECT_NE(new_file, "1760000000500-3.bin");
  EXPECT_EQ(read_file(files_dir() / old_file), "old sound");
  EXPECT_EQ(read_file(files_dir() / "1760000000500-3.bin"), "orphan");
  EXPECT_EQ(read_file(files_dir() / new_file), "new sound");

  // The web app's verdict on a new note leaves the old ones alone.
  verdict(*new_voice, true);
  verdict(*new_text, true);
  const std::vector<Quil> left = records();
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].id, *old_voice);
  EXPECT_EQ(left[1].id, *old_text);
  EXPECT_EQ(read_file(files_dir() / old_file), "old sound");
}

TEST(PlainFileName, OnlyAPlainNameNamesAFile) {
  const std::pair<std::string_view, bool> cases[] = {
      {"1760000000500-1.bin", true},
      {"a..b", false},
      {"..", false},
      {".", false},
      {"", false},
      {"../outbox.json", false},
      {"/etc/passwd", false},
      {"a/b", false},
      {"a\\b", false},
      {std::string_view("a\0b", 3), false},
      {".hidden", true},
  };
  for (const auto& [name, plain] : cases)
    EXPECT_EQ(is_plain_file_name(name), plain) << name;
}

TEST_F(OutboxStoreTest, RemovingARecordDeletesItsPayloadAndSaves) {
  const auto voice = store_payload("voice", "abc", "audio/webm");
  const auto text = append_text("keep me");
  const auto file = files_dir() / *records()[0].file;
  ASSERT_TRUE(std::filesystem::exists(file));
  {
    auto outbox = app.state->outbox.lock();
    const Quil removed = remove_outbox_record(*outbox, 0);
    EXPECT_EQ(removed.id, *voice);
  }
  EXPECT_FALSE(std::filesystem::exists(file));
  const auto saved = outbox_records_from_text(read_file(outbox_json()));
  ASSERT_EQ(saved->size(), 1u);
  EXPECT_EQ(saved->front().id, *text);
}

TEST_F(OutboxStoreTest, RemovingARecordWithAnUnsafeNameDeletesNothing) {
  std::filesystem::create_directories(files_dir());
  write_file(dir.path() / "secret", "outside");
  write_file(files_dir() / "x", "inside");
  for (const char* name : {"../secret", "..", "/", "\\", "x/../../secret"}) {
    {
      auto outbox = app.state->outbox.lock();
      ASSERT_TRUE(append_outbox_record(*outbox, platform, "voice", "", std::string(name), "audio/webm"));
      remove_outbox_record_by_id(*outbox, outbox->records.back().id);
      EXPECT_TRUE(outbox->records.empty());
    }
    EXPECT_EQ(read_file(dir.path() / "secret"), "outside") << name;
    EXPECT_TRUE(std::filesystem::exists(files_dir())) << name;
    EXPECT_TRUE(std::filesystem::exists(files_dir() / "x")) << name;
  }
}

TEST_F(OutboxStoreTest, RemovingAnUnknownIdChangesNothing) {
  append_text("a");
  const std::string saved = read_file(outbox_json());
  remove_outbox_record_by_id(outbox_unlocked(), "d0-0");
  EXPECT_EQ(records().size(), 1u);
  EXPECT_EQ(read_file(outbox_json()), saved);
}

}  // namespace
}  // namespace quillo::testing
