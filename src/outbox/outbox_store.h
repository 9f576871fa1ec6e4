#pragma once
// Adding and removing records and their payload files. Every function here is called with the outbox lock
// held; each change is saved at once.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "state/quil.h"

namespace quillo {

inline constexpr size_t kOutboxCapacity = 50;
// The largest payload a capture stores; a larger file is not a payload of this application.
inline constexpr size_t kMaxPayloadBytes = 6291456;

// Wall-clock milliseconds since the Unix epoch; 0 before the epoch.
uint64_t now_ms(const Platform& platform);
// Not empty; no "/", backslash, ".." or NUL; not ".". Any other name names no file.
bool is_plain_file_name(std::string_view name);
// The directory beside "outbox.json" holding the payload files; none without a path.
std::optional<std::filesystem::path> outbox_files_dir(const Outbox& outbox);
// The payload file of a record, when it names one plainly and the outbox has a path.
std::optional<std::filesystem::path> payload_path(const Outbox& outbox, const Quil& quil);

// Appends a record under an id no stored record has, and saves; none when the outbox is full or the save
// failed (the record is then not kept).
std::optional<std::string> append_outbox_record(Outbox& outbox, const Platform& platform,
                                                std::string_view kind, std::string_view text,
                                                std::optional<std::string> file,
                                                std::optional<std::string> mime);
// Writes the payload to a new file no stored record names, then appends a record of `kind` naming it; none
// (and no file left) when the outbox is full or the file or the record cannot be saved.
std::optional<std::string> store_outbox_payload(Outbox& outbox, const Platform& platform,
                                                std::string_view kind, std::span<const uint8_t> bytes,
                                                std::string_view mime);
// Takes out the record at `index` (which must exist), deletes its payload file and saves.
Quil remove_outbox_record(Outbox& outbox, size_t index);
// Removes the first record with exactly this id; nothing when there is none.
void remove_outbox_record_by_id(Outbox& outbox, std::string_view id);

}  // namespace quillo
