#include "platform/gtk/shortcut_event_time.h"

namespace quillo::gtk {
namespace {
guint32 current = 0;
}  // namespace

guint32 shortcut_event_time() {
  return current;
}

ShortcutEventTime::ShortcutEventTime(guint32 time) : previous_(current) {
  current = time;
}

ShortcutEventTime::~ShortcutEventTime() {
  current = previous_;
}

}  // namespace quillo::gtk
