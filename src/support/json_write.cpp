#include "support/json_write.h"

#include <cstdint>
#include <cstring>

namespace quillo {
namespace {

// Whether eight bytes are all printable ASCII other than the quotation mark and the backslash: a payload of
// base64 text is copied eight bytes a step.
bool plain_ascii_word(const unsigned char* bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  constexpr uint64_t ones = 0x0101010101010101ull;
  constexpr uint64_t highs = 0x8080808080808080ull;
  auto has_zero = [&](uint64_t w) { return (w - ones) & ~w & highs; };
  const uint64_t non_ascii = word & highs;
  const uint64_t control = (word - 0x20 * ones) & ~word & highs;
  const uint64_t quote = has_zero(word ^ (0x22 * ones));
  const uint64_t backslash = has_zero(word ^ (0x5C * ones));
  return (non_ascii | control | quote | backslash) == 0;
}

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
    if (i + 8 <= text.size() && plain_ascii_word(bytes + i)) {
      i += 8;
      continue;
    }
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

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  if (append_json_string_fast(out, text)) return;
  out += nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void append_compact_json(std::string& out, const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::string:
      append_json_string(out, value.get_ref<const std::string&>());
      return;
    case nlohmann::json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out += ',';
        first = false;
        append_json_string(out, key);
        out += ':';
        append_compact_json(out, member);
      }
      out += '}';
      return;
    }
    case nlohmann::json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& item : value) {
        if (!first) out += ',';
        first = false;
        append_compact_json(out, item);
      }
      out += ']';
      return;
    }
    default:
      out += value.dump();
  }
}

}  // namespace quillo
