#pragma once
// Text limits count characters (Unicode scalar values) of UTF-8 text.

#include <cstddef>
#include <string>
#include <string_view>

namespace quillo {

size_t utf8_length(std::string_view text);
// The first `max_chars` characters.
std::string_view utf8_prefix(std::string_view text, size_t max_chars);
// Without the Unicode White_Space characters at both ends.
std::string_view trim_unicode_whitespace(std::string_view text);
bool is_blank(std::string_view text);

}  // namespace quillo
