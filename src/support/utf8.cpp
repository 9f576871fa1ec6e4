#include "support/utf8.h"

#include <cstdint>

namespace quillo {
namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Decodes the character starting at `pos`; its length goes to `length`. Malformed bytes count as one.
char32_t decode_at(std::string_view text, size_t pos, size_t& length) {
  const auto byte = static_cast<unsigned char>(text[pos]);
  size_t need = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 1;
  if (pos + need > text.size()) need = 1;
  char32_t cp = need == 1 ? byte : need == 2 ? (byte & 0x1F) : need == 3 ? (byte & 0x0F) : (byte & 0x07);
  for (size_t i = 1; i < need; ++i) {
    const auto next = static_cast<unsigned char>(text[pos + i]);
    if (!is_continuation(next)) {
      length = 1;
      return byte;
    }
    cp = (cp << 6) | (next & 0x3F);
  }
  length = need;
  return cp;
}

bool is_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

}  // namespace

size_t utf8_length(std::string_view text) {
  size_t count = 0;
  for (size_t pos = 0, length = 0; pos < text.size(); pos += length, ++count) decode_at(text, pos, length);
  return count;
}

std::string_view utf8_prefix(std::string_view text, size_t max_chars) {
  size_t pos = 0;
  for (size_t count = 0, length = 0; pos < text.size() && count < max_chars; pos += length, ++count)
    decode_at(text, pos, length);
  return text.substr(0, pos);
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t length = 0;
    if (!is_white_space(decode_at(text, begin, length))) break;
    begin += length;
  }
  size_t end = text.size();
  while (end > begin) {
    size_t start = end - 1;
    while (start > begin && is_continuation(static_cast<unsigned char>(text[start]))) --start;
    size_t length = 0;
    const char32_t cp = decode_at(text, start, length);
    if (start + length != end || !is_white_space(cp)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

bool is_blank(std::string_view text) { return trim_unicode_whitespace(text).empty(); }

}  // namespace quillo
