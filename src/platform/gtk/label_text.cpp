/*
 * Builds the copy in one pass, and every byte except NUL passes through unchanged, valid UTF-8 or
 * not.
 */
#include "platform/gtk/label_text.h"

namespace quillo::gtk {

std::string label_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '\0') {
      // For example, "a\0b" (3 bytes) becomes 5 bytes.
      out += "\xEF\xBF\xBD";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace quillo::gtk
