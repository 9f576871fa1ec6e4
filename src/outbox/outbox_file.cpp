#include "outbox/outbox_file.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "outbox/durable_file.h"
#include "outbox/outbox.h"
#include "support/json_read.h"

namespace quillo {
namespace {

// Length of the valid UTF-8 sequence at the start of `bytes` (whose first byte is not ASCII); 0 if invalid.
size_t utf8_sequence_length(const unsigned char* bytes, size_t available) {
  const unsigned char lead = bytes[0];
  size_t length = 0;
  unsigned char low = 0x80;  // range of the second byte
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
  } else {
    return 0;
  }
  if (available < length || bytes[1] < low || bytes[1] > high) return 0;
  for (size_t i = 2; i < length; ++i)
    if ((bytes[i] & 0xC0) != 0x80) return 0;
  return length;
}

// Escapes the quotation mark, the backslash and control characters and copies everything else, as the
// JSON library writes strings, but in runs rather than character by character. False (nothing written)
// for text that is not valid UTF-8.
bool append_json_string_fast(std::string& out, std::string_view text) {
  const size_t start = out.size();
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  out += '"';
  size_t run = 0;
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = bytes[i];
    if (c >= 0x80) {
      const size_t length = utf8_sequence_length(bytes + i, text.size() - i);
      if (length == 0) {
        out.resize(start);
        return false;
      }
      i += length;
      continue;
    }
    if (c >= 0x20 && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    out.append(text.data() + run, i - run);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default: {
        constexpr char hex[] = "0123456789abcdef";
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 0xF];
      }
    }
    run = ++i;
  }
  out.append(text.data() + run, text.size() - run);
  out += '"';
  return true;
}

void append_json_string(std::string& out, std::string_view text) {
  if (append_json_string_fast(out, text)) return;
  // Invalid UTF-8 cannot reach a record (every text arrives through the JSON reader); should it ever, write
  // the replacement character rather than a file that no longer reads.
  out += Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

void append_optional(std::string& out, const std::optional<std::string>& text) {
  if (text) {
    append_json_string(out, *text);
  } else {
    out += "null";
  }
}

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

void save_outbox(const Outbox& outbox) {
  if (!outbox.path) return;
  std::error_code ignored;
  std::filesystem::create_directories(outbox.path->parent_path(), ignored);
  std::filesystem::path temporary = *outbox.path;
  temporary += ".tmp";
  (void)replace_file_atomically(*outbox.path, temporary, outbox_to_json_text(outbox.records));
}

std::filesystem::path corrupt_outbox_path(const std::filesystem::path& outbox_json) {
  std::filesystem::path aside = outbox_json;
  aside += ".corrupt";
  return aside;
}

Outbox load_outbox(std::optional<std::filesystem::path> path) {
  Outbox outbox;
  outbox.path = std::move(path);
  if (!outbox.path) return outbox;
  std::error_code error;
  if (!std::filesystem::exists(*outbox.path, error)) return outbox;  // first run: nothing to keep
  std::ifstream in(*outbox.path, std::ios::binary);
  std::string text;
  bool read = false;
  if (in) {
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    read = !in.bad();
  }
  if (read) {
    if (auto records = outbox_records_from_text(text)) {
      outbox.records = std::move(records).value();
      return outbox;
    }
  }
  // Keep what could not be read for a person to look at; the next save would otherwise destroy it.
  std::filesystem::rename(*outbox.path, corrupt_outbox_path(*outbox.path), error);
  return outbox;
}

}  // namespace quillo
