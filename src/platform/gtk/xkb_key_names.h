#pragma once
// Physical keys: W3C `code` names to the XKB key names of the keyboard description ("KeyA" -> <AC01>),
// so a shortcut stays on the same physical key whatever the layout.

#include <X11/Xlib.h>

#include <optional>
#include <string>
#include <string_view>

namespace quillo::gtk {

// The four-character XKB name of a `code` name; none for a name without one.
std::optional<std::string> xkb_key_name(std::string_view code);
// The keycode of that key on the display's current keyboard, by its XKB name (aliases of the keycodes file
// included); none when the keyboard has no such key, or the connection does not use XKB.
std::optional<KeyCode> keycode_for_code(Display* display, std::string_view code);

}  // namespace quillo::gtk
