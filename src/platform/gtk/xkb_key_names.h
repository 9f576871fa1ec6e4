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
// The keycode the X server gives that key when its keycodes come from evdev, as on every Linux desktop (the
// kernel's key number plus 8); none for a name without one.
std::optional<KeyCode> evdev_keycode(std::string_view code);
// The keycode of that key on the display's current keyboard, by its XKB name (aliases of the keycodes file
// included). A connection without XKB cannot read key names: the key is then taken to be at its evdev
// keycode, when that keycode types anything on this keyboard.
std::optional<KeyCode> keycode_for_code(Display* display, std::string_view code);

}  // namespace quillo::gtk
