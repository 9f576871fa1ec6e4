/*
 * Creates and deletes outbox records and their payload files, saving the outbox after each change.
 * Ids and payload names both combine the wall-clock milliseconds with the shared counter
 * outbox.seq, and each is checked against the stored records so a clock set back cannot reuse one.
 * store_outbox_payload writes the file first and then calls append_outbox_record, which does the
 * save; removal deletes the payload file and then saves the shorter list.
 */
#include "outbox/outbox_store.h"

#include <algorithm>
#include <system_error>

#include "outbox/outbox_file.h"
#include "support/durable_file.h"

namespace quillo {

uint64_t now_ms(const Platform& platform) {
  const auto since_epoch = platform.wall_now().time_since_epoch();
  // A negative count would wrap when cast to unsigned, so it is clamped to 0.
  if (since_epoch.count() < 0) return 0;
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
}

bool is_plain_file_name(std::string_view name) {
  return !name.empty() && name != "." &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos &&
         name.find("..") == std::string_view::npos;
}

std::optional<std::filesystem::path> outbox_files_dir(const Outbox& outbox) {
  if (!outbox.path) return std::nullopt;
  return outbox.path->parent_path() / "outbox-files";
}

std::optional<std::filesystem::path> payload_path(const Outbox& outbox, const Quil& quil) {
  if (!quil.file || !is_plain_file_name(*quil.file)) return std::nullopt;
  auto dir = outbox_files_dir(outbox);
  if (!dir) return std::nullopt;
  return *dir / *quil.file;
}

namespace {

constexpr int kPayloadNameAttempts = 1000;

// With ms 5000 and seq 3, the id is "d5000-3" and payload_name gives "5000-3.bin", so a record and
// its file can share their numbers.
std::string record_id(uint64_t ms, uint64_t seq) {
  return "d" + std::to_string(ms) + "-" + std::to_string(seq);
}

std::string payload_name(uint64_t ms, uint64_t seq) {
  return std::to_string(ms) + "-" + std::to_string(seq) + ".bin";
}

// A clock set back after a restart can give an id or a file name that a stored record already has.
bool id_is_stored(const Outbox& outbox, std::string_view id) {
  return std::any_of(outbox.records.begin(), outbox.records.end(), [&](const Quil& q) { return q.id == id; });
}

bool file_is_named(const Outbox& outbox, std::string_view name) {
  return std::any_of(outbox.records.begin(), outbox.records.end(),
                     [&](const Quil& q) { return q.file && *q.file == name; });
}

}  // namespace

std::optional<std::string> append_outbox_record(Outbox& outbox, const Platform& platform,
                                                std::string_view kind, std::string_view text,
                                                std::optional<std::string> file,
                                                std::optional<std::string> mime) {
  // The capacity check comes before the counter moves, so a full outbox leaves seq unchanged.
  if (outbox.records.size() >= kOutboxCapacity) return std::nullopt;
  const uint64_t ms = now_ms(platform);
  std::string id;
  // The counter is raised before each try, and it keeps rising until the id is one that no stored
  // record has.
  do {
    outbox.seq += 1;
    id = record_id(ms, outbox.seq);
  } while (id_is_stored(outbox, id));
  Quil quil;
  quil.id = id;
  quil.kind = std::string(kind);
  quil.text = std::string(text);
  quil.file = std::move(file);
  quil.mime = std::move(mime);
  quil.created_ms = ms;
  outbox.records.push_back(std::move(quil));
  // A note that is not on disk would die with the process: it is not taken at all.
  if (!save_outbox(outbox)) {
    outbox.records.pop_back();
    return std::nullopt;
  }
  return id;
}

std::optional<std::string> store_outbox_payload(Outbox& outbox, const Platform& platform,
                                                std::string_view kind, std::span<const uint8_t> bytes,
                                                std::string_view mime) {
  const auto dir = outbox_files_dir(outbox);
  // An empty payload, a full outbox or an outbox without a path stores nothing, and no directory
  // is created.
  if (bytes.empty() || outbox.records.size() >= kOutboxCapacity || !dir) return std::nullopt;
  std::error_code error;
  std::filesystem::create_directories(*dir, error);
  if (error) return std::nullopt;
  const uint64_t ms = now_ms(platform);
  const std::span<const char> chars(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // Created exclusively, so a payload never replaces another one; flushed before the record naming it is
  // saved, so a saved record never names a torn file.
  for (uint64_t seq = outbox.seq + 1, attempt = 0; attempt < kPayloadNameAttempts; ++seq, ++attempt) {
    const std::string name = payload_name(ms, seq);
    if (file_is_named(outbox, name) || id_is_stored(outbox, record_id(ms, seq))) continue;
    const auto file = *dir / name;
    switch (write_new_file_synced(file, chars)) {
      case NewFile::name_taken:
        continue;
      case NewFile::failed:
        return std::nullopt;
      case NewFile::written:
        break;
    }
    // With seq one below, append_outbox_record's first increment comes back to this same number;
    // it moves past it only if the resulting id is already stored.
    outbox.seq = seq - 1;  // the record takes the file's number when its id is free
    auto id = append_outbox_record(outbox, platform, kind, "", name, std::string(mime));
    // The record was not kept, so the file just written is deleted; a removal error goes
    // unreported.
    if (!id) std::filesystem::remove(file, error);
    return id;
  }
  return std::nullopt;
}

Quil remove_outbox_record(Outbox& outbox, size_t index) {
  // The record is moved out before the erase so that it can be returned, and its payload path is
  // then worked out from that moved-out copy.
  Quil removed = std::move(outbox.records[index]);
  outbox.records.erase(outbox.records.begin() + static_cast<std::ptrdiff_t>(index));
  if (auto file = payload_path(outbox, removed)) {
    std::error_code ignored;
    std::filesystem::remove(*file, ignored);
  }
  (void)save_outbox(outbox);
  return removed;
}

void remove_outbox_record_by_id(Outbox& outbox, std::string_view id) {
  const auto it =
      std::find_if(outbox.records.begin(), outbox.records.end(), [&](const Quil& q) { return q.id == id; });
  if (it == outbox.records.end()) return;
  remove_outbox_record(outbox, static_cast<size_t>(it - outbox.records.begin()));
}

}  // namespace quillo
