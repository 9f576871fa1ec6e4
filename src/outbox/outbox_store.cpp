#include "outbox/outbox_store.h"

#include <algorithm>
#include <system_error>

#include "support/durable_file.h"
#include "outbox/outbox_file.h"

namespace quillo {

uint64_t now_ms(const Platform& platform) {
  const auto since_epoch = platform.wall_now().time_since_epoch();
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

std::optional<std::string> append_outbox_record(Outbox& outbox, const Platform& platform,
                                                std::string_view kind, std::string_view text,
                                                std::optional<std::string> file,
                                                std::optional<std::string> mime) {
  if (outbox.records.size() >= kOutboxCapacity) return std::nullopt;
  outbox.seq += 1;
  const uint64_t ms = now_ms(platform);
  Quil quil;
  quil.id = "d";
  quil.id += std::to_string(ms);
  quil.id += '-';
  quil.id += std::to_string(outbox.seq);
  quil.kind = std::string(kind);
  quil.text = std::string(text);
  quil.file = std::move(file);
  quil.mime = std::move(mime);
  quil.created_ms = ms;
  outbox.records.push_back(std::move(quil));
  // A record that is not on disk would be lost at the next start while the caller was told it was kept.
  if (!save_outbox(outbox)) {
    outbox.records.pop_back();
    return std::nullopt;
  }
  return outbox.records.back().id;
}

std::optional<std::string> store_outbox_payload(Outbox& outbox, const Platform& platform,
                                                std::string_view kind, std::span<const uint8_t> bytes,
                                                std::string_view mime) {
  const auto dir = outbox_files_dir(outbox);
  if (bytes.empty() || outbox.records.size() >= kOutboxCapacity || !dir) return std::nullopt;
  std::error_code error;
  std::filesystem::create_directories(*dir, error);
  if (error) return std::nullopt;
  const std::string name = std::to_string(now_ms(platform)) + "-" + std::to_string(outbox.seq + 1) + ".bin";
  const auto file = *dir / name;
  // Flushed before the record naming it is saved, so a saved record never names a torn file.
  const std::span<const char> chars(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!write_file_synced(file, chars)) {
    std::filesystem::remove(file, error);
    return std::nullopt;
  }
  auto id = append_outbox_record(outbox, platform, kind, "", name, std::string(mime));
  if (!id) std::filesystem::remove(file, error);
  return id;
}

Quil remove_outbox_record(Outbox& outbox, size_t index) {
  Quil removed = std::move(outbox.records[index]);
  outbox.records.erase(outbox.records.begin() + static_cast<std::ptrdiff_t>(index));
  if (auto file = payload_path(outbox, removed)) {
    std::error_code ignored;
    std::filesystem::remove(*file, ignored);
  }
  save_outbox(outbox);
  return removed;
}

void remove_outbox_record_by_id(Outbox& outbox, std::string_view id) {
  const auto it =
      std::find_if(outbox.records.begin(), outbox.records.end(), [&](const Quil& q) { return q.id == id; });
  if (it == outbox.records.end()) return;
  remove_outbox_record(outbox, static_cast<size_t>(it - outbox.records.begin()));
}

}  // namespace quillo
