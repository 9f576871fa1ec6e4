#include "platform/gtk/x11_key_grabs.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <string>

#include "platform/gtk/shortcut_event_time.h"
#include "platform/gtk/xkb_key_names.h"

namespace quillo::gtk {
namespace {

constexpr unsigned kShortcutModifiers = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

unsigned x_modifiers(uint8_t modifiers) {
  unsigned mask = 0;
  if (modifiers & kOption) mask |= Mod1Mask;
  if (modifiers & kControl) mask |= ControlMask;
  if (modifiers & kShift) mask |= ShiftMask;
  if (modifiers & kCommand) mask |= Mod4Mask;
  return mask;
}

// The modifier mask a lock keysym sets on this keyboard (0 when it sets none).
unsigned mask_of_keysym(Display* display, KeySym keysym) {
  const KeyCode keycode = XKeysymToKeycode(display, keysym);
  return keycode == 0 ? 0 : XkbKeysymToModifiers(display, keysym);
}

// Every combination of the masks Caps Lock, Num Lock and Scroll Lock set on this keyboard.
std::vector<unsigned> lock_combinations(Display* display) {
  std::vector<unsigned> locks{LockMask};
  for (const KeySym lock : {XK_Num_Lock, XK_Scroll_Lock})
    if (const unsigned mask = mask_of_keysym(display, lock); mask != 0 && (mask & kShortcutModifiers) == 0)
      locks.push_back(mask);
  std::vector<unsigned> combinations{0};
  for (const unsigned lock : locks) {
    const size_t count = combinations.size();
    for (size_t i = 0; i < count; ++i)
      combinations.push_back(combinations[i] | lock);
  }
  std::sort(combinations.begin(), combinations.end());
  combinations.erase(std::unique(combinations.begin(), combinations.end()), combinations.end());
  return combinations;
}

}  // namespace

X11KeyGrabs::X11KeyGrabs(GdkDisplay* display, Handler handler) : handler_(std::move(handler)) {
  if (!display || !GDK_IS_X11_DISPLAY(display)) return;
  display_ = display;
  root_ = gdk_screen_get_root_window(gdk_display_get_default_screen(display_));
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display_);
  // Holding a key down then gives presses without releases in between, so a repeat is seen as one.
  Bool supported = False;
  XkbSetDetectableAutoRepeat(xdisplay, True, &supported);
  lock_combinations_ = lock_combinations(xdisplay);
  gdk_window_add_filter(root_, filter, this);
  keymap_ = gdk_keymap_get_for_display(display_);
  keys_changed_id_ = g_signal_connect(keymap_, "keys-changed", G_CALLBACK(keys_changed), this);
}

X11KeyGrabs::~X11KeyGrabs() {
  if (!display_) return;
  unregister_all();
  g_signal_handler_disconnect(keymap_, keys_changed_id_);
  gdk_window_remove_filter(root_, filter, this);
}

Result<X11KeyGrabs::Grab> X11KeyGrabs::grab(const Accelerator& accelerator) {
  if (!display_) return make_error("global shortcuts need an X11 display");
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display_);
  // Without XKB there are no key names, and GTK could not take a key event anyway.
  const auto keycode = keycode_for_code(xdisplay, accelerator.key);
  if (!keycode) return make_error("no key " + accelerator.key + " on this keyboard, or no XKB");
  Grab grab{accelerator, *keycode, x_modifiers(accelerator.modifiers)};
  // A grab another client holds fails with BadAccess, reported asynchronously: trap it and wait for it here.
  gdk_x11_display_error_trap_push(display_);
  for (const unsigned locks : lock_combinations_)
    XGrabKey(xdisplay, grab.keycode, grab.modifiers | locks, GDK_WINDOW_XID(root_), False, GrabModeAsync,
             GrabModeAsync);
  const int error = gdk_x11_display_error_trap_pop(display_);
  if (error == 0) return grab;
  ungrab(grab);  // the variants that did succeed
  if (error == BadAccess) return make_error(std::string(kShortcutTaken));
  return make_error("X error " + std::to_string(error) + " grabbing " + accelerator.key);
}

void X11KeyGrabs::ungrab(const Grab& grab) {
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display_);
  gdk_x11_display_error_trap_push(display_);
  for (const unsigned locks : lock_combinations_)
    XUngrabKey(xdisplay, grab.keycode, grab.modifiers | locks, GDK_WINDOW_XID(root_));
  gdk_x11_display_error_trap_pop_ignored(display_);
}

Result<void> X11KeyGrabs::register_shortcut(const Accelerator& accelerator) {
  if (std::any_of(grabs_.begin(), grabs_.end(), [&](const Grab& g) { return g.accelerator == accelerator; }))
    return {};
  auto grabbed = grab(accelerator);
  if (!grabbed) {
    if (std::find(lost_.begin(), lost_.end(), accelerator) == lost_.end()) lost_.push_back(accelerator);
    return Error{grabbed.error()};
  }
  std::erase(lost_, accelerator);
  grabs_.push_back(std::move(*grabbed));
  return {};
}

void X11KeyGrabs::unregister_all() {
  if (!display_) return;
  for (const Grab& grab : grabs_)
    ungrab(grab);
  grabs_.clear();
  lost_.clear();
  down_.clear();
  // Wait until the server has released them: another program may take the keys as soon as this returns.
  gdk_display_sync(display_);
}

void X11KeyGrabs::set_regrab_handler(RegrabHandler handler) {
  regrab_handler_ = std::move(handler);
}

void X11KeyGrabs::keys_changed(GdkKeymap*, gpointer self) {
  static_cast<X11KeyGrabs*>(self)->on_keys_changed();
}

void X11KeyGrabs::on_keys_changed() {
  // A new keyboard or layout may move keys and lock masks: a grab whose key moved is taken anew on the same
  // physical key; one whose key stayed is kept, so that no other program can take it in between.
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display_);
  const std::vector<unsigned> locks = lock_combinations(xdisplay);
  const bool locks_moved = locks != lock_combinations_;
  std::vector<Accelerator> moved;
  std::vector<Grab> kept;
  for (const Grab& grab : grabs_) {
    if (!locks_moved && keycode_for_code(xdisplay, grab.accelerator.key) == grab.keycode) {
      kept.push_back(grab);
    } else {
      ungrab(grab);
      moved.push_back(grab.accelerator);
    }
  }
  grabs_ = std::move(kept);
  lock_combinations_ = locks;
  std::vector<std::pair<Accelerator, bool>> changes;
  std::vector<Accelerator> still_lost;
  for (const Accelerator& accelerator : moved) {
    if (auto grabbed = grab(accelerator)) {
      grabs_.push_back(std::move(*grabbed));
    } else {
      still_lost.push_back(accelerator);
      changes.emplace_back(accelerator, false);
    }
  }
  for (const Accelerator& accelerator : lost_) {
    if (auto grabbed = grab(accelerator)) {
      grabs_.push_back(std::move(*grabbed));
      changes.emplace_back(accelerator, true);
    } else {
      still_lost.push_back(accelerator);
    }
  }
  lost_ = std::move(still_lost);
  // Told only now: the handler may register or unregister.
  for (const auto& [accelerator, held] : changes)
    if (regrab_handler_) regrab_handler_(accelerator, held);
}

GdkFilterReturn X11KeyGrabs::filter(GdkXEvent* xevent, GdkEvent*, gpointer self) {
  return static_cast<X11KeyGrabs*>(self)->on_key_event(xevent);
}

GdkFilterReturn X11KeyGrabs::on_key_event(void* xevent) {
  const auto* event = static_cast<const XEvent*>(xevent);
  if (event->type != KeyPress && event->type != KeyRelease) return GDK_FILTER_CONTINUE;
  const XKeyEvent& key = event->xkey;
  if (event->type == KeyRelease) {
    const auto pressed = down_.find(key.keycode);
    if (pressed == down_.end()) return GDK_FILTER_CONTINUE;
    const Accelerator released = pressed->second;
    down_.erase(pressed);
    handler_(released, KeyState::released);
    return GDK_FILTER_REMOVE;
  }
  if (down_.contains(key.keycode)) return GDK_FILTER_REMOVE;  // auto-repeat of a held shortcut
  const unsigned modifiers = key.state & kShortcutModifiers;
  const auto grab = std::find_if(grabs_.begin(), grabs_.end(), [&](const Grab& g) {
    return g.keycode == key.keycode && g.modifiers == modifiers;
  });
  if (grab == grabs_.end()) return GDK_FILTER_CONTINUE;
  const Accelerator pressed = grab->accelerator;  // the handler may change the grabs
  down_[key.keycode] = pressed;
  const ShortcutEventTime during(static_cast<guint32>(key.time));
  handler_(pressed, KeyState::pressed);
  return GDK_FILTER_REMOVE;
}

}  // namespace quillo::gtk
