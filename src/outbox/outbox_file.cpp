/*
 * Converts the outbox between its in-memory records and the text of the outbox file. Writing
 * builds the compact JSON by hand in a fixed key order. Reading parses strictly and decodes each
 * record, failing the whole read on the first bad one. save_outbox does nothing for an outbox
 * without a path; load_outbox starts empty on a missing file and moves aside a file that cannot be
 * read or decoded.
 */
#include "outbox/outbox_file.h"

#include <system_error>

#include "outbox/outbox.h"
#include "support/durable_file.h"
#include "support/json_read.h"
#include "support/json_write.h"
#include "support/keep_aside.h"
#include "support/regular_file.h"

namespace quillo {
namespace {

// Far above 50 records of 5000 characters, however they are escaped.
constexpr size_t kMaxOutboxFileBytes = 64 * 1024 * 1024;

// An absent value becomes JSON null, so `file` and `mime` appear as keys in every written record.
void append_optional(std::string& out, const std::optional<std::string>& text) {
  if (text) {
    append_json_string(out, *text);
  } else {
    out += "null";
  }
}

// Fields that are not named here, and optional keys that are absent, keep the defaults of a
// freshly constructed Quil.
Result<Quil> quil_from_json(const Json& value) {
  Quil quil;
  FieldReader reader(value, "struct Quil");
  reader.required("id", quil.id);
  reader.optional("kind", quil.kind);
  reader.required("text", quil.text);
  reader.optional("file", quil.file);
  reader.optional("mime", quil.mime);
  reader.required("created_ms", quil.created_ms);
  reader.optional("refusals", quil.refusals);
  reader.optional("tries", quil.tries);
  reader.optional("held", quil.held);
  if (auto done = reader.finish(); !done) return Error{done.error()};
  return quil;
}

}  // namespace

std::string outbox_to_json_text(const std::vector<Quil>& records) {
  std::string out;
  // The reservation is a guess of 160 bytes per record for keys, numbers and optional strings,
  // plus the two brackets; escaping can exceed it, which only costs a regrowth.
  size_t estimate = 2;
  for (const Quil& q : records)
    estimate += q.text.size() + q.id.size() + 160;
  out.reserve(estimate);
  out += '[';
  for (size_t i = 0; i < records.size(); ++i) {
    const Quil& q = records[i];
    if (i > 0) out += ',';
    out += "{\"id\":";
    append_json_string(out, q.id);
    out += ",\"kind\":";
    append_json_string(out, q.kind);
    out += ",\"text\":";
    append_json_string(out, q.text);
    out += ",\"file\":";
    append_optional(out, q.file);
    out += ",\"mime\":";
    append_optional(out, q.mime);
    out += ",\"created_ms\":";
    out += std::to_string(q.created_ms);
    out += ",\"refusals\":";
    out += std::to_string(q.refusals);
    out += ",\"tries\":";
    out += std::to_string(q.tries);
    out += ",\"held\":";
    out += q.held ? "true" : "false";
    out += '}';
  }
  out += ']';
  return out;
}

Result<std::vector<Quil>> outbox_records_from_text(std::string_view text) {
  // A malformed text and a valid non-array both come back as errors, and load_outbox handles
  // either by moving the file aside.
  auto parsed = parse_json_strict(text);
  if (!parsed) return Error{parsed.error()};
  if (!parsed->is_array())
    return make_error("invalid type: " + describe_json(*parsed) + ", expected a sequence");
  std::vector<Quil> records;
  records.reserve(parsed->size());
  for (const Json& item : *parsed) {
    auto quil = quil_from_json(item);
    if (!quil) return Error{quil.error()};
    records.push_back(std::move(quil).value());
  }
  return records;
}

Result<void> save_outbox(const Outbox& outbox) {
  if (!outbox.path) return {};
  return save_file_atomically(*outbox.path, outbox_to_json_text(outbox.records));
}

Outbox load_outbox(std::optional<std::filesystem::path> path) {
  Outbox outbox;
  outbox.path = std::move(path);
  if (!outbox.path) return outbox;
  const FileRead read = read_regular_file(*outbox.path, kMaxOutboxFileBytes, Symlinks::follow);
  // Only a missing file means a fresh start; any other read problem falls through to keep_aside
  // with an empty outbox.
  if (read.problem && read.problem->kind == FileReadProblem::Kind::missing) return outbox;  // first run
  if (read.ok()) {
    if (auto records = outbox_records_from_text(read.bytes)) {
      outbox.records = std::move(records).value();
      return outbox;
    }
  }
  // Keep what could not be read for a person to look at; the next save would otherwise destroy it.
  (void)keep_aside(*outbox.path);
  return outbox;
}

}  // namespace quillo
