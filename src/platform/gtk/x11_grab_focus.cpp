#include "platform/gtk/x11_grab_focus.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <gdk/gdkx.h>

namespace quillo::gtk {
namespace {

enum class Verdict { keep, drop, as_normal };

// GDK ignores a change of focus made while the keyboard is held, counting the grab's own moves instead; with
// those gone, such a change must count as an ordinary one.
Verdict judge_core(int mode) {
  switch (mode) {
    case NotifyGrab:
    case NotifyUngrab:
      return Verdict::drop;
    case NotifyWhileGrabbed:
      return Verdict::as_normal;
    default:
      return Verdict::keep;
  }
}

Verdict judge_xi2(int mode) {
  switch (mode) {
    case XINotifyGrab:
    case XINotifyUngrab:
    case XINotifyPassiveGrab:
    case XINotifyPassiveUngrab:
      return Verdict::drop;
    case XINotifyWhileGrabbed:
      return Verdict::as_normal;
    default:
      return Verdict::keep;
  }
}

GdkFilterReturn apply(Verdict verdict, int& mode, int normal) {
  if (verdict == Verdict::drop) return GDK_FILTER_REMOVE;
  if (verdict == Verdict::as_normal) mode = normal;
  return GDK_FILTER_CONTINUE;
}

GdkFilterReturn filter_focus(GdkXEvent* native, GdkEvent*, gpointer xi_opcode) {
  auto* event = static_cast<XEvent*>(native);
  if (event->type == FocusIn || event->type == FocusOut)
    return apply(judge_core(event->xfocus.mode), event->xfocus.mode, NotifyNormal);
  // GDK reads the cookie's data before any filter runs.
  XGenericEventCookie& cookie = event->xcookie;
  if (event->type != GenericEvent || cookie.extension != GPOINTER_TO_INT(xi_opcode) || !cookie.data)
    return GDK_FILTER_CONTINUE;
  if (cookie.evtype != XI_FocusIn && cookie.evtype != XI_FocusOut) return GDK_FILTER_CONTINUE;
  auto* focus = static_cast<XIFocusInEvent*>(cookie.data);
  return apply(judge_xi2(focus->mode), focus->mode, XINotifyNormal);
}

}  // namespace

void ignore_keyboard_grab_focus(GdkWindow* window) {
  if (!window || !GDK_IS_X11_WINDOW(window)) return;
  Display* display = GDK_WINDOW_XDISPLAY(window);
  int xi_opcode = -1;
  int first_event = 0;
  int first_error = 0;
  if (!XQueryExtension(display, "XInputExtension", &xi_opcode, &first_event, &first_error)) xi_opcode = -1;
  gdk_window_add_filter(window, filter_focus, GINT_TO_POINTER(xi_opcode));
}

}  // namespace quillo::gtk
