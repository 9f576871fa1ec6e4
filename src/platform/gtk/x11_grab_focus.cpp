#include "platform/gtk/x11_grab_focus.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <gdk/gdkx.h>

#include <memory>
#include <optional>
#include <utility>

namespace quillo::gtk {
namespace {

constexpr char kWatchKey[] = "quillo-keyboard-hold-watch";

// How a focus event came about, in the terms core and XInput 2 events share.
enum class Move { normal, taken, given_back, while_held };

Move core_move(int mode) {
  switch (mode) {
    case NotifyGrab:
      return Move::taken;
    case NotifyUngrab:
      return Move::given_back;
    case NotifyWhileGrabbed:
      return Move::while_held;
    default:
      return Move::normal;
  }
}

Move xi2_move(int mode) {
  switch (mode) {
    case XINotifyGrab:
    case XINotifyPassiveGrab:
      return Move::taken;
    case XINotifyUngrab:
    case XINotifyPassiveUngrab:
      return Move::given_back;
    case XINotifyWhileGrabbed:
      return Move::while_held;
    default:
      return Move::normal;
  }
}

// The window had the keyboard's focus itself, not only the pointer over it (XInput 2 uses the same values).
bool had_the_focus(int detail) {
  return detail == NotifyAncestor || detail == NotifyVirtual || detail == NotifyNonlinear ||
         detail == NotifyNonlinearVirtual;
}

struct Area {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

bool contains(const Area& outer, const Area& inner) {
  return outer.x <= inner.x && outer.y <= inner.y && outer.x + outer.width >= inner.x + inner.width &&
         outer.y + outer.height >= inner.y + inner.height;
}

struct XFreeDeleter {
  void operator()(void* data) const {
    if (data) XFree(data);
  }
};

// The child of the root window that holds `window` (a window manager's frame, or `window` itself).
Window top_level_of(Display* display, Window window) {
  for (;;) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return 0;
    std::unique_ptr<Window, XFreeDeleter> owned(children);
    if (parent == root || parent == 0) return window;
    window = parent;
  }
}

bool is_ours(GdkDisplay* display, Window window) {
  GdkWindow* known = gdk_x11_window_lookup_for_display(display, window);
  return known && gdk_window_get_window_type(known) != GDK_WINDOW_FOREIGN;
}

// Where a viewable window is on the screen; none when it is not viewable.
std::optional<Area> place_on_screen(Display* display, Window window, Window root) {
  XWindowAttributes attributes;
  Area area;
  Window child = 0;
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable ||
      !XTranslateCoordinates(display, window, root, 0, 0, &area.x, &area.y, &child))
    return std::nullopt;
  area.width = attributes.width;
  area.height = attributes.height;
  return area;
}

// Whether a window of another client is on screen above `window` and covers all of it, as a screen locker's
// does. Windows of this process never count. A compositor's overlay is not among the root's children.
bool covered_by_another_client(GdkWindow* window) {
  GdkDisplay* display = gdk_window_get_display(window);
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  const Window ours = GDK_WINDOW_XID(window);
  const Window root = GDK_WINDOW_XID(gdk_screen_get_root_window(gdk_window_get_screen(window)));
  gdk_x11_display_error_trap_push(display);
  bool covered = false;
  const auto area = place_on_screen(xdisplay, ours, root);
  const Window top = area ? top_level_of(xdisplay, ours) : 0;
  Window unused_root = 0;
  Window unused_parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (top && XQueryTree(xdisplay, root, &unused_root, &unused_parent, &children, &count)) {
    std::unique_ptr<Window, XFreeDeleter> owned(children);
    // Bottom to top: only those after the window's own are above it.
    bool above = false;
    for (unsigned i = 0; i < count && !covered; ++i) {
      if (children[i] == top) {
        above = true;
        continue;
      }
      if (!above || is_ours(display, children[i])) continue;
      XWindowAttributes other;
      if (!XGetWindowAttributes(xdisplay, children[i], &other) || other.map_state != IsViewable ||
          other.c_class != InputOutput)
        continue;
      const Area spot{other.x, other.y, other.width + 2 * other.border_width,
                      other.height + 2 * other.border_width};
      covered = contains(spot, *area);
    }
  }
  gdk_x11_display_error_trap_pop_ignored(display);
  return covered;
}

// One panel's view of other clients holding the keyboard. While one holds it, the windows on the root are
// watched, for a locker that takes the keyboard first and covers the screen after.
class HoldWatch {
 public:
  HoldWatch(GdkWindow* window, int xi_opcode)
      : window_(window),
        root_(gdk_screen_get_root_window(gdk_window_get_screen(window))),
        xi_opcode_(xi_opcode) {
    gdk_window_add_filter(root_, on_root_event, this);
  }
  ~HoldWatch() {
    end_hold();
    gdk_window_remove_filter(root_, on_root_event, this);
  }
  HoldWatch(const HoldWatch&) = delete;
  HoldWatch& operator=(const HoldWatch&) = delete;

  int xi_opcode() const { return xi_opcode_; }

  GdkFilterReturn on_focus(bool in, Move move, int detail) {
    switch (move) {
      case Move::taken:
        if (!in && had_the_focus(detail)) begin_hold();
        return GDK_FILTER_REMOVE;
      case Move::given_back:
        end_hold();
        // The focus never left as X sees it: it is back with the window once the cover has gone.
        if (in && had_the_focus(detail) && std::exchange(told_gone_, false)) tell_focus(true);
        return GDK_FILTER_REMOVE;
      case Move::while_held:
      case Move::normal:
        end_hold();
        told_gone_ = false;
        return GDK_FILTER_CONTINUE;
    }
    return GDK_FILTER_CONTINUE;
  }

 private:
  static GdkFilterReturn on_root_event(GdkXEvent* native, GdkEvent*, gpointer self) {
    auto& watch = *static_cast<HoldWatch*>(self);
    const auto* event = static_cast<const XEvent*>(native);
    const Window subject = substructure_subject(*event);
    if (!subject || subject == event->xany.window) return GDK_FILTER_CONTINUE;
    // A window shown, moved or raised.
    if (event->type == MapNotify || event->type == ConfigureNotify || event->type == CirculateNotify)
      watch.judge();
    // Selected for this watch only: GDK would take them for news of its own windows.
    return gdk_window_get_events(watch.root_) & GDK_SUBSTRUCTURE_MASK ? GDK_FILTER_CONTINUE
                                                                      : GDK_FILTER_REMOVE;
  }

  // The window a structure event tells of; 0 for other events.
  static Window substructure_subject(const XEvent& event) {
    switch (event.type) {
      case CreateNotify:
        return event.xcreatewindow.window;
      case DestroyNotify:
        return event.xdestroywindow.window;
      case UnmapNotify:
        return event.xunmap.window;
      case MapNotify:
        return event.xmap.window;
      case ReparentNotify:
        return event.xreparent.window;
      case ConfigureNotify:
        return event.xconfigure.window;
      case GravityNotify:
        return event.xgravity.window;
      case CirculateNotify:
        return event.xcirculate.window;
      default:
        return 0;
    }
  }

  void begin_hold() {
    holding_ = true;
    watch_root(true);
    judge();
  }

  void end_hold() {
    holding_ = false;
    watch_root(false);
  }

  void judge() {
    if (!holding_) return;
    if (gdk_window_is_destroyed(window_)) return end_hold();
    if (!covered_by_another_client(window_)) return;
    end_hold();
    told_gone_ = true;
    tell_focus(false);
  }

  // GDK heard none of the hold's own focus moves: GTK is told as GDK would tell it.
  void tell_focus(bool in) {
    std::unique_ptr<GdkEvent, decltype(&gdk_event_free)> event(gdk_event_new(GDK_FOCUS_CHANGE),
                                                               &gdk_event_free);
    event->focus_change.window = static_cast<GdkWindow*>(g_object_ref(window_));
    event->focus_change.send_event = TRUE;
    event->focus_change.in = in ? TRUE : FALSE;
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(window_));
    if (GdkDevice* keyboard = seat ? gdk_seat_get_keyboard(seat) : nullptr)
      gdk_event_set_device(event.get(), keyboard);
    gdk_event_put(event.get());
  }

  // The windows on the root are heard of only while another client holds the keyboard.
  void watch_root(bool on) {
    if (on == watching_root_) return;
    watching_root_ = on;
    GdkDisplay* display = gdk_window_get_display(window_);
    Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
    const Window xroot = GDK_WINDOW_XID(root_);
    gdk_x11_display_error_trap_push(display);
    XWindowAttributes attributes;
    if (on) {
      if (XGetWindowAttributes(xdisplay, xroot, &attributes) &&
          !(attributes.your_event_mask & SubstructureNotifyMask)) {
        XSelectInput(xdisplay, xroot, attributes.your_event_mask | SubstructureNotifyMask);
        selected_on_root_ = true;
      }
    } else if (std::exchange(selected_on_root_, false) &&
               XGetWindowAttributes(xdisplay, xroot, &attributes)) {
      XSelectInput(xdisplay, xroot, attributes.your_event_mask & ~SubstructureNotifyMask);
    }
    gdk_x11_display_error_trap_pop_ignored(display);
  }

  GdkWindow* window_;  // the watch lives as long as the window
  GdkWindow* root_;
  int xi_opcode_;
  bool holding_ = false;
  bool told_gone_ = false;  // GTK was told the focus went, X still gives it to the window
  bool watching_root_ = false;
  bool selected_on_root_ = false;
};

GdkFilterReturn filter_focus(GdkXEvent* native, GdkEvent*, gpointer data) {
  auto& watch = *static_cast<HoldWatch*>(data);
  auto* event = static_cast<XEvent*>(native);
  if (event->type == FocusIn || event->type == FocusOut) {
    const Move move = core_move(event->xfocus.mode);
    // GDK ignores a change of focus made while the keyboard is held, counting the grab's own moves instead;
    // with those gone, such a change must count as an ordinary one.
    if (move == Move::while_held) event->xfocus.mode = NotifyNormal;
    return watch.on_focus(event->type == FocusIn, move, event->xfocus.detail);
  }
  // GDK reads the cookie's data before any filter runs.
  XGenericEventCookie& cookie = event->xcookie;
  if (event->type != GenericEvent || cookie.extension != watch.xi_opcode() || !cookie.data)
    return GDK_FILTER_CONTINUE;
  if (cookie.evtype != XI_FocusIn && cookie.evtype != XI_FocusOut) return GDK_FILTER_CONTINUE;
  auto* focus = static_cast<XIFocusInEvent*>(cookie.data);
  const Move move = xi2_move(focus->mode);
  if (move == Move::while_held) focus->mode = XINotifyNormal;
  return watch.on_focus(cookie.evtype == XI_FocusIn, move, focus->detail);
}

void drop_watch(gpointer watch) {
  std::unique_ptr<HoldWatch> owned(static_cast<HoldWatch*>(watch));
}

}  // namespace

void ignore_keyboard_grab_focus(GdkWindow* window) {
  if (!window || !GDK_IS_X11_WINDOW(window)) return;
  Display* display = GDK_WINDOW_XDISPLAY(window);
  int xi_opcode = -1;
  int first_event = 0;
  int first_error = 0;
  if (!XQueryExtension(display, "XInputExtension", &xi_opcode, &first_event, &first_error)) xi_opcode = -1;
  auto watch = std::make_unique<HoldWatch>(window, xi_opcode);
  gdk_window_add_filter(window, filter_focus, watch.get());
  g_object_set_data_full(G_OBJECT(window), kWatchKey, watch.release(), drop_watch);
}

}  // namespace quillo::gtk
