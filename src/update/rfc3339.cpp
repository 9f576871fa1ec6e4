#include "update/rfc3339.h"

#include <cstddef>

namespace quillo {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Two digits at `at` whose value lies in [low, high].
bool two_digits_within(std::string_view text, size_t at, int low, int high) {
  if (at + 2 > text.size() || !is_digit(text[at]) || !is_digit(text[at + 1])) return false;
  const int value = (text[at] - '0') * 10 + (text[at + 1] - '0');
  return value >= low && value <= high;
}

bool offset_follows(std::string_view rest) {
  if (rest == "Z" || rest == "z") return true;
  return rest.size() == 6 && (rest[0] == '+' || rest[0] == '-') && two_digits_within(rest, 1, 0, 23) &&
         rest[3] == ':' && two_digits_within(rest, 4, 0, 59);
}

}  // namespace

bool is_rfc3339_date_time(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SS
  constexpr size_t kSeconds = 19;
  if (text.size() < kSeconds) return false;
  for (size_t i = 0; i < 4; ++i)
    if (!is_digit(text[i])) return false;
  const char separator = text[10];
  if (text[4] != '-' || !two_digits_within(text, 5, 1, 12) || text[7] != '-' ||
      !two_digits_within(text, 8, 1, 31) || (separator != 'T' && separator != 't' && separator != ' ') ||
      !two_digits_within(text, 11, 0, 23) || text[13] != ':' || !two_digits_within(text, 14, 0, 59) ||
      text[16] != ':' || !two_digits_within(text, 17, 0, 60))
    return false;
  size_t at = kSeconds;
  if (at < text.size() && text[at] == '.') {
    const size_t first_digit = ++at;
    while (at < text.size() && is_digit(text[at]))
      ++at;
    if (at == first_digit) return false;
  }
  return offset_follows(text.substr(at));
}

}  // namespace quillo
