#include "platform/gtk/x11_key_grabs.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <string>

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

}  // namespace

X11KeyGrabs::X11KeyGrabs(GdkDisplay* display, Handler handler) : handler_(std::move(handler)) {
  if (!display || !GDK_IS_X11_DISPLAY(display)) return;
  display_ = display;
  root_ = gdk_screen_get_root_window(gdk_display_get_default_screen(display_));
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display_);
  // Holding a key down then gives presses without releases in between, so a repeat is seen as one.
  Bool supported = False;
  XkbSetDetectableAutoRepeat(xdisplay, True, &supported);
  find_lock_masks();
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

void X11KeyGrabs::find_lock_masks() {
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display_);
  std::vector<unsigned> locks{LockMask};
  for (const KeySym lock : {XK_Num_Lock, XK_Scroll_Lock})
    if (const unsigned mask = mask_of_keysym(xdisplay, lock); mask != 0 && (mask & kShortcutModifiers) == 0)
      locks.push_back(mask);
  // Every subset of the lock masks.
  lock_combinations_ = {0};
  for (const unsigned lock : locks) {
    const size_t count = lock_combinations_.size();
    for (size_t i = 0; i < count; ++i)
      lock_combinations_.push_back(lock_combinations_[i] | lock);
  }
  std::sort(lock_combinations_.begin(), lock_combinations_.end());
  lock_combinations_.erase(std::unique(lock_combinations_.begin(), lock_combinations_.end()),
                           lock_combinations_.end());
}

Result<X11KeyGrabs::Grab> X11KeyGrabs::grab(const Accelerator& accelerator) {
  if (!display_) return make_error("global shortcuts need an X11 display");
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display_);
  const auto keycode = keycode_for_code(xdisplay, accelerator.key);
  if (!keycode) return make_error("no key " + accelerator.key + " on this keyboard");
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
  auto grabbed = grab(accelerator);
  if (!grabbed) return Error{grabbed.error()};
  grabs_.push_back(std::move(*grabbed));
  return {};
}

void X11KeyGrabs::unregister_all() {
  if (!display_) return;
  for (const Grab& grab : grabs_)
    ungrab(grab);
  grabs_.clear();
  down_.clear();
  // Released at once, so that another program may take the keys now.
  gdk_display_flush(display_);
}

void X11KeyGrabs::keys_changed(GdkKeymap*, gpointer self) {
  // A new keyboard or layout may move keys and lock masks: grab the same physical keys anew.
  auto& grabs = *static_cast<X11KeyGrabs*>(self);
  std::vector<Grab> old = std::move(grabs.grabs_);
  grabs.grabs_.clear();
  for (const Grab& grab : old)
    grabs.ungrab(grab);
  grabs.find_lock_masks();
  for (const Grab& grab : old)
    (void)grabs.register_shortcut(grab.accelerator);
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
  handler_(pressed, KeyState::pressed);
  return GDK_FILTER_REMOVE;
}

}  // namespace quillo::gtk
