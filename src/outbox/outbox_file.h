#pragma once
// "outbox.json": the records as one compact JSON array, written so that a crash never loses the file.

#include <string>
#include <string_view>
#include <vector>

#include "state/quil.h"
#include "support/result.h"

namespace quillo {

// Compact; keys in the order id, kind, text, file, mime, created_ms, refusals, tries, held.
std::string outbox_to_json_text(const std::vector<Quil>& records);
// The reader rules: one array of records, `id`, `text` and `created_ms` required, no key twice. Every record
// read is due at once and not in flight.
Result<std::vector<Quil>> outbox_records_from_text(std::string_view text);
// Writes "outbox.json.tmp", flushes it, renames it over "outbox.json" and flushes the directory. Nothing
// without a path; a failure leaves the previous file in place.
Result<void> save_outbox(const Outbox& outbox);

}  // namespace quillo
