// Focus against a real X server while another client holds the keyboard: a private Xvfb started for the test
// (skipped when Xvfb is missing), no window manager, the focus moved by the other client, and a real screen
// locker (i3lock).
#include <gtest/gtest.h>
// After gtest: X11 defines macros such as None and Bool.
#include "platform/gtk/x11_grab_focus.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "private_x_server.h"

namespace quillo::gtk {
namespace {

enum class Focus { in, out };

std::ostream& operator<<(std::ostream& out, Focus focus) {
  return out << (focus == Focus::in ? "in" : "out");
}

class X11GrabFocusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (server_.name().empty()) GTEST_SKIP() << "no Xvfb";
    gdk_set_allowed_backends("x11");
    display_ = gdk_display_open(server_.name().c_str());
    ASSERT_NE(display_, nullptr);
    other_ = XOpenDisplay(server_.name().c_str());
    ASSERT_NE(other_, nullptr);
    GdkWindowAttr attributes{};
    attributes.width = 200;
    attributes.height = 80;
    attributes.wclass = GDK_INPUT_OUTPUT;
    attributes.window_type = GDK_WINDOW_TOPLEVEL;
    attributes.event_mask = GDK_FOCUS_CHANGE_MASK | GDK_STRUCTURE_MASK;
    window_ =
        gdk_window_new(gdk_screen_get_root_window(gdk_display_get_default_screen(display_)), &attributes, 0);
    ASSERT_NE(window_, nullptr);
    ignore_keyboard_grab_focus(window_);
    gdk_event_handler_set(&X11GrabFocusTest::on_event, this, nullptr);
    gdk_window_show(window_);
    elsewhere_ = XCreateSimpleWindow(other_, DefaultRootWindow(other_), 300, 200, 50, 50, 0, 0, 0);
    XMapWindow(other_, elsewhere_);
    XSync(other_, False);
    gdk_display_sync(display_);
  }
  void TearDown() override {
    gdk_event_handler_set(nullptr, nullptr, nullptr);
    if (ours_above_) gdk_window_destroy(ours_above_);
    if (window_) gdk_window_destroy(window_);
    if (other_) XCloseDisplay(other_);
    if (display_) gdk_display_close(display_);
  }

  static void on_event(GdkEvent* event, gpointer self) {
    auto& test = *static_cast<X11GrabFocusTest*>(self);
    if (event->type == GDK_FOCUS_CHANGE && event->focus_change.window == test.window_)
      test.seen_.push_back(event->focus_change.in ? Focus::in : Focus::out);
  }

  // The other client moves the focus (to our window, or to a window of its own).
  void focus_ours() { set_focus(GDK_WINDOW_XID(window_)); }
  void focus_elsewhere() { set_focus(elsewhere_); }
  void set_focus(Window target) {
    XSetInputFocus(other_, target, RevertToParent, CurrentTime);
    XSync(other_, False);
  }
  // The other client holds the whole keyboard, as a panel's open menu does.
  void hold_keyboard() {
    ASSERT_EQ(XGrabKeyboard(other_, elsewhere_, False, GrabModeAsync, GrabModeAsync, CurrentTime),
              GrabSuccess);
    XSync(other_, False);
  }
  void let_go() {
    XUngrabKeyboard(other_, CurrentTime);
    XSync(other_, False);
  }
  // A window of the other client over the whole screen, as a screen locker shows, on top or at the bottom.
  Window cover(bool on_top = true) {
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    const int screen = DefaultScreen(other_);
    const Window made = XCreateWindow(other_, DefaultRootWindow(other_), 0, 0, DisplayWidth(other_, screen),
                                      DisplayHeight(other_, screen), 0, CopyFromParent, InputOutput,
                                      CopyFromParent, CWOverrideRedirect, &attributes);
    XMapRaised(other_, made);
    if (!on_top) XLowerWindow(other_, made);
    XSync(other_, False);
    return made;
  }
  void raise(Window window) {
    XRaiseWindow(other_, window);
    XSync(other_, False);
  }
  void uncover(Window window) {
    XDestroyWindow(other_, window);
    XSync(other_, False);
  }
  // A window of this process over the whole screen, above the one watched.
  void cover_with_ours() {
    GdkWindowAttr attributes{};
    attributes.width = 640;
    attributes.height = 480;
    attributes.wclass = GDK_INPUT_OUTPUT;
    attributes.window_type = GDK_WINDOW_TEMP;
    ours_above_ =
        gdk_window_new(gdk_screen_get_root_window(gdk_display_get_default_screen(display_)), &attributes, 0);
    gdk_window_show(ours_above_);
    gdk_display_sync(display_);
  }
  // A key that the other client grabbed on the root window, pressed (a global shortcut's press) or released.
  void grab_shortcut_key() {
    XGrabKey(other_, XKeysymToKeycode(other_, XK_v), ControlMask, DefaultRootWindow(other_), False,
             GrabModeAsync, GrabModeAsync);
    XSync(other_, False);
  }
  void shortcut(bool down) {
    const KeyCode control = XKeysymToKeycode(other_, XK_Control_L);
    const KeyCode v = XKeysymToKeycode(other_, XK_v);
    if (down) {
      XTestFakeKeyEvent(other_, control, True, CurrentTime);
      XTestFakeKeyEvent(other_, v, True, CurrentTime);
    } else {
      XTestFakeKeyEvent(other_, v, False, CurrentTime);
      XTestFakeKeyEvent(other_, control, False, CurrentTime);
    }
    XSync(other_, False);
  }

  // Handles what the server sends until `done` holds; fails when it does not within a generous bound.
  void settle_until(const std::function<bool()>& done, const char* what) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) FAIL() << "timed out waiting for " << what;
      settle();
    }
  }

  // Lets the main context handle every event the server has sent. The other client waits for the server after
  // each step, so the events it caused are all on their way before this round trip of ours ends.
  void settle() {
    gdk_display_sync(display_);
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }

  PrivateXServer server_;
  GdkDisplay* display_ = nullptr;
  Display* other_ = nullptr;
  GdkWindow* window_ = nullptr;
  GdkWindow* ours_above_ = nullptr;
  Window elsewhere_ = 0;
  std::vector<Focus> seen_;
};

TEST_F(X11GrabFocusTest, TheKeyboardHeldAndLetGoIsNoChangeOfFocus) {
  const std::pair<const char*, std::function<void()>> holds[] = {
      {"a menu holds the whole keyboard",
       [this] {
         hold_keyboard();
         let_go();
       }},
      {"a global shortcut's key is pressed and released",
       [this] {
         shortcut(true);
         shortcut(false);
       }},
  };
  grab_shortcut_key();
  for (const auto& [name, hold] : holds) {
    SCOPED_TRACE(name);
    seen_.clear();
    focus_ours();
    settle();
    ASSERT_EQ(seen_, std::vector<Focus>{Focus::in});
    hold();
    settle();
    EXPECT_EQ(seen_, std::vector<Focus>{Focus::in});
    // The user leaving is still heard.
    focus_elsewhere();
    settle();
    EXPECT_EQ(seen_, (std::vector<Focus>{Focus::in, Focus::out}));
  }
}

TEST_F(X11GrabFocusTest, ChangesOfFocusWhileTheKeyboardIsHeldAreHeardAtOnce) {
  focus_ours();
  settle();
  hold_keyboard();
  focus_elsewhere();
  settle();
  EXPECT_EQ(seen_, (std::vector<Focus>{Focus::in, Focus::out}));
  // Shown and given the keyboard while a shortcut's key is still down: it has the focus before the key is up.
  focus_ours();
  settle();
  EXPECT_EQ(seen_, (std::vector<Focus>{Focus::in, Focus::out, Focus::in}));
  let_go();
  settle();
  EXPECT_EQ(seen_, (std::vector<Focus>{Focus::in, Focus::out, Focus::in}));
  focus_elsewhere();
  settle();
  EXPECT_EQ(seen_, (std::vector<Focus>{Focus::in, Focus::out, Focus::in, Focus::out}));
}

// A client that hides the window under its own and holds the keyboard has taken the user away from it, in
// whichever order it does the two, as a screen locker does; once it lets go and the cover is gone, the focus
// is back.
TEST_F(X11GrabFocusTest, AClientThatCoversTheWindowWhileItHoldsTheKeyboardTakesTheFocus) {
  const std::pair<const char*, std::function<Window()>> locks[] = {
      {"covers the screen, then takes the keyboard",
       [this] {
         const Window made = cover();
         settle();
         hold_keyboard();
         return made;
       }},
      {"takes the keyboard, then covers the screen",
       [this] {
         hold_keyboard();
         settle();
         return cover();
       }},
      {"takes the keyboard and covers the screen at once",
       [this] {
         hold_keyboard();
         return cover();
       }},
      {"holds the keyboard over a cover below the window, then raises it",
       [this] {
         const Window made = cover(false);
         hold_keyboard();
         settle();
         EXPECT_EQ(seen_, std::vector<Focus>{Focus::in}) << "a cover below the window hides nothing";
         raise(made);
         return made;
       }},
  };
  for (const auto& [name, lock] : locks) {
    SCOPED_TRACE(name);
    seen_.clear();
    focus_ours();
    settle();
    ASSERT_EQ(seen_, std::vector<Focus>{Focus::in});
    const Window made = lock();
    settle();
    EXPECT_EQ(seen_, (std::vector<Focus>{Focus::in, Focus::out}));
    let_go();
    uncover(made);
    settle();
    EXPECT_EQ(seen_, (std::vector<Focus>{Focus::in, Focus::out, Focus::in}));
    focus_elsewhere();
    settle();
  }
}

// Windows over the whole screen that are no locker's: this process's own, and another client's shown while
// nobody holds the keyboard (the user sees it; the focus tells whether they moved to it).
TEST_F(X11GrabFocusTest, ACoverOfThisProcessOrOneWithoutAHoldIsNoChangeOfFocus) {
  focus_ours();
  settle();
  hold_keyboard();
  cover_with_ours();
  settle();
  let_go();
  const Window made = cover();
  settle();
  EXPECT_EQ(seen_, std::vector<Focus>{Focus::in});
  uncover(made);
  focus_elsewhere();
  settle();
  EXPECT_EQ(seen_, (std::vector<Focus>{Focus::in, Focus::out}));
}

// The real thing: i3lock locks the screen (a window over all of it, the keyboard held) and, ended, gives it
// back.
TEST_F(X11GrabFocusTest, AScreenLockerTakesTheFocusUntilItEnds) {
  focus_ours();
  settle();
  ASSERT_EQ(seen_, std::vector<Focus>{Focus::in});
  const std::string display = "DISPLAY=" + server_.name();
  std::vector<std::string> words = {"i3lock", "-n"};
  std::vector<char*> argv;
  for (auto& word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);
  std::string path = "PATH=" + std::string(g_getenv("PATH") ? g_getenv("PATH") : "/usr/bin:/bin");
  std::vector<char*> env = {const_cast<char*>(display.c_str()), path.data(), nullptr};
  pid_t locker = -1;
  ASSERT_EQ(posix_spawnp(&locker, "i3lock", nullptr, nullptr, argv.data(), env.data()), 0)
      << "i3lock is not installed";
  settle_until([&] { return seen_.size() >= 2; }, "the locker taking the focus");
  EXPECT_EQ(seen_, (std::vector<Focus>{Focus::in, Focus::out}));
  kill(locker, SIGTERM);
  int status = 0;
  waitpid(locker, &status, 0);
  settle_until([&] { return seen_.size() >= 3; }, "the focus back after the locker");
  EXPECT_EQ(seen_, (std::vector<Focus>{Focus::in, Focus::out, Focus::in}));
}

}  // namespace
}  // namespace quillo::gtk
