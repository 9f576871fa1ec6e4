#pragma once
// Focus changes on X11 that only mean another client holds the keyboard for a while.

#include <gdk/gdk.h>

namespace quillo::gtk {

// While a client holds the keyboard (a panel's open menu, the window manager's switcher, a global shortcut's
// key), the X server reports the focus as moved to that client and back when it lets go. The user has not
// left `window` then: GDK, and with it GTK and the webview inside, no longer hears of those moves. Unless
// that client hides `window` whole under a window of its own while it holds the keyboard, as a screen locker
// does: that is leaving it, and GTK hears the focus go. A real change of focus while the keyboard is held is
// heard at once, as if nobody held it. No effect outside X11.
void ignore_keyboard_grab_focus(GdkWindow* window);

}  // namespace quillo::gtk
