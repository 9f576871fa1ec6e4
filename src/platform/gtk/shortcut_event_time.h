#pragma once
// The X server time of the global shortcut press being handled. Such a key event never passes through GTK,
// so GTK knows no current event time while it is handled; a window manager honours activation only with the
// time of the user's action, and asking the server for the time costs a round trip.

#include <glib.h>

namespace quillo::gtk {

// 0 while no shortcut press is being handled. Main thread only.
guint32 shortcut_event_time();

// Makes `time` the time of the press being handled while it lives.
class ShortcutEventTime {
 public:
  explicit ShortcutEventTime(guint32 time);
  ~ShortcutEventTime();
  ShortcutEventTime(const ShortcutEventTime&) = delete;
  ShortcutEventTime& operator=(const ShortcutEventTime&) = delete;

 private:
  guint32 previous_;
};

}  // namespace quillo::gtk
