#pragma once
// Global shortcuts on X11: passive key grabs on the root window, for every combination of the lock keys.

#include <gdk/gdk.h>

#include <functional>
#include <map>
#include <vector>

#include "platform/global_shortcuts.h"

namespace quillo::gtk {

class X11KeyGrabs final : public GlobalShortcuts {
 public:
  using Handler = std::function<void(const Accelerator&, KeyState)>;
  // A display that is not X11 refuses every registration.
  X11KeyGrabs(GdkDisplay* display, Handler handler);
  ~X11KeyGrabs() override;
  X11KeyGrabs(const X11KeyGrabs&) = delete;
  X11KeyGrabs& operator=(const X11KeyGrabs&) = delete;

  Result<void> register_shortcut(const Accelerator& accelerator) override;
  void unregister_all() override;
  void set_regrab_handler(RegrabHandler handler) override;

 private:
  struct Grab {
    Accelerator accelerator;
    unsigned keycode = 0;
    unsigned modifiers = 0;  // X modifier mask
  };

  static GdkFilterReturn filter(GdkXEvent* xevent, GdkEvent* event, gpointer self);
  static void keys_changed(GdkKeymap* keymap, gpointer self);
  GdkFilterReturn on_key_event(void* xevent);
  void on_keys_changed();
  Result<Grab> grab(const Accelerator& accelerator);
  void ungrab(const Grab& grab);

  GdkDisplay* display_ = nullptr;  // null unless X11
  GdkWindow* root_ = nullptr;
  GdkKeymap* keymap_ = nullptr;
  gulong keys_changed_id_ = 0;
  Handler handler_;
  RegrabHandler regrab_handler_;
  std::vector<unsigned> lock_combinations_{0};
  std::vector<Grab> grabs_;
  std::vector<Accelerator> lost_;         // registered but not grabbed: tried again at every keyboard change
  std::map<unsigned, Accelerator> down_;  // keycode -> the shortcut it pressed, until released
};

}  // namespace quillo::gtk
