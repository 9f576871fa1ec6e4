#pragma once
// Text for a GTK label or menu item. GTK takes C strings, where a NUL would end the text early; each NUL is
// shown as U+FFFD instead, so the whole text stays.

#include <string>
#include <string_view>

namespace quillo::gtk {

std::string label_text(std::string_view text);

}  // namespace quillo::gtk
