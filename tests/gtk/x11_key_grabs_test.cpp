// Key grabs against a real X server: a private Xvfb started for the test (skipped when Xvfb is missing).
#include <gtest/gtest.h>
// After gtest: X11 defines macros such as None and Bool.
#include "platform/gtk/x11_key_grabs.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/gtk/shortcut_event_time.h"
#include "platform/gtk/xkb_key_names.h"
#include "private_x_server.h"

namespace quillo::gtk {
namespace {

struct Seen {
  std::vector<std::pair<Accelerator, KeyState>> events;
  std::vector<guint32> event_times;  // what the handler saw as the shortcut press's time
};

class X11KeyGrabsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (server_.name().empty()) GTEST_SKIP() << "no Xvfb";
    gdk_parse_args(nullptr, nullptr);
    gdk_set_allowed_backends("x11");
    display_ = gdk_display_open(server_.name().c_str());
    ASSERT_NE(display_, nullptr);
    other_ = XOpenDisplay(server_.name().c_str());
    ASSERT_NE(other_, nullptr);
    grabs_ = std::make_unique<X11KeyGrabs>(display_, [this](const Accelerator& a, KeyState s) {
      seen_.events.emplace_back(a, s);
      seen_.event_times.push_back(shortcut_event_time());
    });
    grabs_->set_regrab_handler([this](const Accelerator& a, bool held) { regrabs_.emplace_back(a, held); });
  }
  void TearDown() override {
    grabs_.reset();
    if (other_) XCloseDisplay(other_);
    if (display_) gdk_display_close(display_);
  }

  KeyCode key(KeySym keysym) { return XKeysymToKeycode(other_, keysym); }
  // Another client's grab; answers whether the server allowed it.
  bool other_grabs(KeySym keysym, unsigned modifiers) { return other_grabs_key(key(keysym), modifiers); }
  bool other_grabs_key(KeyCode keycode, unsigned modifiers) {
    static int last_error;
    last_error = 0;
    auto* previous = XSetErrorHandler([](Display*, XErrorEvent* e) {
      last_error = e->error_code;
      return 0;
    });
    XGrabKey(other_, keycode, modifiers, DefaultRootWindow(other_), False, GrabModeAsync, GrabModeAsync);
    XSync(other_, False);
    XSetErrorHandler(previous);
    return last_error == 0;
  }
  void type(const std::vector<std::pair<KeySym, bool>>& keys) {
    for (const auto& [keysym, down] : keys)
      XTestFakeKeyEvent(other_, key(keysym), down, CurrentTime);
    XSync(other_, False);
  }
  // Lets the main context handle what the server sent until `done` holds; fails naming `what` when it does
  // not within a generous bound.
  void pump_until(const std::function<bool()>& done, const std::string& what) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) FAIL() << "timed out waiting for " << what;
      gdk_display_sync(display_);
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
    }
  }
  // Handles every event the server sent before now.
  void handle_pending() {
    gdk_display_sync(display_);
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }
  void wait_for_events(size_t count) {
    pump_until([&] { return seen_.events.size() >= count; }, std::to_string(count) + " shortcut events");
  }
  void wait_for_regrabs(size_t count) {
    pump_until([&] { return regrabs_.size() >= count; }, std::to_string(count) + " re-grab reports");
  }
  // A keyboard description that gives these keycodes other XKB names, as a new keyboard or keymap does; it
  // reaches clients as a change of the keyboard mapping.
  void load_key_names(const std::vector<std::pair<KeyCode, std::string>>& names) {
    XkbDescPtr keyboard = XkbGetMap(other_, 0, XkbUseCoreKbd);
    ASSERT_NE(keyboard, nullptr);
    ASSERT_EQ(XkbGetNames(other_, XkbKeyNamesMask, keyboard), Success);
    KeyCode first = 255;
    KeyCode last = 0;
    for (const auto& [keycode, name] : names) {
      char* slot = keyboard->names->keys[keycode].name;
      std::memset(slot, 0, XkbKeyNameLength);
      std::memcpy(slot, name.data(), std::min<size_t>(name.size(), XkbKeyNameLength));
      first = std::min(first, keycode);
      last = std::max(last, keycode);
    }
    EXPECT_TRUE(XkbSetNames(other_, XkbKeyNamesMask, first, last - first + 1, keyboard));
    XkbFreeKeyboard(keyboard, 0, True);
    change_mapping();
  }
  // Sets a key's symbols again: the server tells every client that the keyboard mapping changed.
  void change_mapping() {
    int per_keycode = 0;
    KeySym* symbols = XGetKeyboardMapping(other_, key(XK_Escape), 1, &per_keycode);
    XChangeKeyboardMapping(other_, key(XK_Escape), per_keycode, symbols, 1);
    XFree(symbols);
    XSync(other_, False);
  }
  void other_ungrabs(KeyCode keycode, unsigned modifiers) {
    XUngrabKey(other_, keycode, modifiers, DefaultRootWindow(other_));
    XSync(other_, False);
  }

  PrivateXServer server_;
  GdkDisplay* display_ = nullptr;
  Display* other_ = nullptr;
  std::unique_ptr<X11KeyGrabs> grabs_;
  Seen seen_;
  std::vector<std::pair<Accelerator, bool>> regrabs_;
};

// Every key name the accelerators accept.
std::vector<std::string> all_code_names() {
  std::vector<std::string> names = {
      "Space",        "Enter",         "Tab",           "Backspace", "Delete",         "Insert",
      "Home",         "End",           "PageUp",        "PageDown",  "Escape",         "ArrowUp",
      "ArrowDown",    "ArrowLeft",     "ArrowRight",    "Minus",     "Equal",          "BracketLeft",
      "BracketRight", "Backslash",     "Semicolon",     "Quote",     "Backquote",      "Comma",
      "Period",       "Slash",         "IntlBackslash", "CapsLock",  "NumLock",        "ScrollLock",
      "PrintScreen",  "Pause",         "ContextMenu",   "NumpadAdd", "NumpadSubtract", "NumpadMultiply",
      "NumpadDivide", "NumpadDecimal", "NumpadEnter",
  };
  for (char c = 'A'; c <= 'Z'; ++c)
    names.push_back(std::string("Key") + c);
  for (char c = '0'; c <= '9'; ++c) {
    names.push_back(std::string("Digit") + c);
    names.push_back(std::string("Numpad") + c);
  }
  for (int n = 1; n <= 24; ++n)
    names.push_back("F" + std::to_string(n));
  return names;
}

// A connection on which the client library does not use XKB, as with XKB_DISABLE set: the library decides
// at the first XKB call on a connection, which GDK makes as it opens the display.
using GdkDisplayPtr = std::unique_ptr<GdkDisplay, decltype(&gdk_display_close)>;

// Without asking for a version: that would make the library try the extension again.
bool uses_xkb(Display* display) {
  return XkbUseExtension(display, nullptr, nullptr);
}

TEST_F(X11KeyGrabsTest, CodeNamesFindThePhysicalKeys) {
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display_);
  const std::pair<const char*, KeySym> cases[] = {
      {"KeyA", XK_a},          {"KeyQ", XK_q},          {"KeyM", XK_m},           {"Digit1", XK_1},
      {"Digit0", XK_0},        {"Space", XK_space},     {"Enter", XK_Return},     {"Escape", XK_Escape},
      {"ArrowUp", XK_Up},      {"F5", XK_F5},           {"Minus", XK_minus},      {"Slash", XK_slash},
      {"Backquote", XK_grave}, {"Numpad7", XK_KP_Home}, {"NumpadAdd", XK_KP_Add}, {"Backspace", XK_BackSpace},
  };
  for (const auto& [code, keysym] : cases) {
    SCOPED_TRACE(code);
    const auto keycode = keycode_for_code(xdisplay, code);
    ASSERT_TRUE(keycode);
    EXPECT_EQ(*keycode, XKeysymToKeycode(xdisplay, keysym));
  }
  EXPECT_FALSE(keycode_for_code(xdisplay, "Banana"));
}

TEST_F(X11KeyGrabsTest, EveryKeyNameIsAKeyOfItsOwnOnAStandardKeyboard) {
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display_);
  std::map<KeyCode, std::string> found;
  for (const std::string& code : all_code_names()) {
    SCOPED_TRACE(code);
    const auto keycode = keycode_for_code(xdisplay, code);
    ASSERT_TRUE(keycode);
    const auto [other, added] = found.emplace(*keycode, code);
    EXPECT_TRUE(added) << "the key of " << other->second;
  }
}

// GTK cannot take a key event without XKB, so neither are shortcuts taken: every registration is refused, and
// the keys stay free for other programs.
TEST_F(X11KeyGrabsTest, WithoutXkbNoShortcutIsRegistered) {
  XkbIgnoreExtension(True);
  const GdkDisplayPtr plain(gdk_display_open(server_.name().c_str()), &gdk_display_close);
  XkbIgnoreExtension(False);
  ASSERT_NE(plain, nullptr);
  ASSERT_FALSE(uses_xkb(GDK_DISPLAY_XDISPLAY(plain.get())));
  EXPECT_FALSE(keycode_for_code(GDK_DISPLAY_XDISPLAY(plain.get()), "KeyS"));
  X11KeyGrabs grabs(plain.get(), [](const Accelerator&, KeyState) {});
  for (const Accelerator& accelerator :
       {Accelerator{kControl | kOption, "KeyS"}, Accelerator{kControl | kOption, "Space"}}) {
    SCOPED_TRACE(accelerator.key);
    EXPECT_FALSE(grabs.register_shortcut(accelerator).ok());
  }
  EXPECT_TRUE(other_grabs(XK_s, ControlMask | Mod1Mask));
  EXPECT_TRUE(other_grabs(XK_space, ControlMask | Mod1Mask));
}

TEST_F(X11KeyGrabsTest, AHeldShortcutIsTakenAndOursIsHeldWithEveryLock) {
  ASSERT_TRUE(other_grabs(XK_j, ControlMask | Mod1Mask));
  const auto refused = grabs_->register_shortcut({kControl | kOption, "KeyJ"});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), kShortcutTaken);

  ASSERT_TRUE(grabs_->register_shortcut({kControl | kOption, "KeyK"}).ok());
  for (const unsigned locks : {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)})
    EXPECT_FALSE(other_grabs(XK_k, ControlMask | Mod1Mask | locks)) << locks;
  grabs_->unregister_all();
  // The server has handled every ungrab by the time it returns, whatever another client asks next.
  Display* ours = GDK_DISPLAY_XDISPLAY(display_);
  EXPECT_EQ(LastKnownRequestProcessed(ours), NextRequest(ours) - 1);
  EXPECT_TRUE(other_grabs(XK_k, ControlMask | Mod1Mask));
}

// The press's own time is what a window shown for it is activated with: no round trip for the server's time.
TEST_F(X11KeyGrabsTest, APressIsHandledWithTheTimeOfItsKeyEvent) {
  ASSERT_TRUE(grabs_->register_shortcut({kControl | kOption, "Space"}).ok());
  type({{XK_Control_L, true},
        {XK_Alt_L, true},
        {XK_space, true},
        {XK_space, false},
        {XK_Alt_L, false},
        {XK_Control_L, false}});
  wait_for_events(2);
  ASSERT_EQ(seen_.event_times.size(), 2u);
  EXPECT_NE(seen_.event_times[0], 0u) << "the press";
  EXPECT_EQ(seen_.event_times[1], 0u) << "the release activates nothing";
  EXPECT_EQ(shortcut_event_time(), 0u) << "after the press was handled";
}

TEST_F(X11KeyGrabsTest, AHeldKeyIsOnePressAndOneRelease) {
  ASSERT_TRUE(grabs_->register_shortcut({kControl | kOption, "Space"}).ok());
  const std::vector<std::pair<KeySym, bool>> shortcut_typed = {{XK_Control_L, true}, {XK_Alt_L, true},
                                                               {XK_space, true},     {XK_space, false},
                                                               {XK_Alt_L, false},    {XK_Control_L, false}};
  type({{XK_Control_L, true},
        {XK_Alt_L, true},
        {XK_space, true},
        {XK_space, true},
        {XK_space, true},
        {XK_space, false},
        {XK_Alt_L, false},
        {XK_Control_L, false}});
  wait_for_events(2);
  const Accelerator shortcut{kControl | kOption, "Space"};
  const std::pair<Accelerator, KeyState> pressed{shortcut, KeyState::pressed};
  const std::pair<Accelerator, KeyState> released{shortcut, KeyState::released};
  EXPECT_EQ(seen_.events, (std::vector{pressed, released}));
  // Other modifiers are another shortcut: only the shortcut typed after them is seen.
  type({{XK_Shift_L, true},
        {XK_Control_L, true},
        {XK_Alt_L, true},
        {XK_space, true},
        {XK_space, false},
        {XK_Alt_L, false},
        {XK_Control_L, false},
        {XK_Shift_L, false}});
  type(shortcut_typed);
  wait_for_events(4);
  EXPECT_EQ(seen_.events, (std::vector{pressed, released, pressed, released}));
}

TEST_F(X11KeyGrabsTest, AShortcutWhoseKeyLeavesTheKeyboardIsToldLostAndTriedAgainAtEveryChange) {
  const Accelerator s{kControl | kOption, "KeyS"};
  const Accelerator v{kControl | kOption, "KeyV"};
  ASSERT_TRUE(grabs_->register_shortcut(s).ok());
  ASSERT_TRUE(grabs_->register_shortcut(v).ok());
  const KeyCode s_key = key(XK_s);
  using Reports = std::vector<std::pair<Accelerator, bool>>;

  // A keymap in which the S key has another name: it is no longer KeyS, and its grab is released.
  load_key_names({{s_key, "SKEY"}});
  wait_for_regrabs(1);
  handle_pending();
  EXPECT_EQ(regrabs_, (Reports{{s, false}}));
  EXPECT_TRUE(other_grabs_key(s_key, ControlMask | Mod1Mask));
  EXPECT_FALSE(other_grabs(XK_v, ControlMask | Mod1Mask));

  // The original keymap again, while another client holds the key: tried, still lost.
  load_key_names({{s_key, "AC02"}});
  handle_pending();
  EXPECT_EQ(regrabs_, (Reports{{s, false}}));

  // Once the key is free, the next change of keymap takes it again.
  other_ungrabs(s_key, ControlMask | Mod1Mask);
  change_mapping();
  wait_for_regrabs(2);
  EXPECT_EQ(regrabs_, (Reports{{s, false}, {s, true}}));
  for (const unsigned locks : {0u, unsigned(LockMask), unsigned(Mod2Mask)})
    EXPECT_FALSE(other_grabs(XK_s, ControlMask | Mod1Mask | locks)) << locks;
}

TEST_F(X11KeyGrabsTest, ARegistrationRefusedAtFirstIsTakenAtAChangeThatFindsItFree) {
  const Accelerator j{kControl | kOption, "KeyJ"};
  ASSERT_TRUE(other_grabs(XK_j, ControlMask | Mod1Mask));
  ASSERT_FALSE(grabs_->register_shortcut(j).ok());
  other_ungrabs(key(XK_j), ControlMask | Mod1Mask);
  change_mapping();
  wait_for_regrabs(1);
  EXPECT_EQ(regrabs_, (std::vector<std::pair<Accelerator, bool>>{{j, true}}));
  EXPECT_FALSE(other_grabs(XK_j, ControlMask | Mod1Mask));

  // Unregistered, it is tried no more.
  grabs_->unregister_all();
  ASSERT_TRUE(other_grabs(XK_j, ControlMask | Mod1Mask));
  other_ungrabs(key(XK_j), ControlMask | Mod1Mask);
  change_mapping();
  handle_pending();
  EXPECT_TRUE(other_grabs(XK_j, ControlMask | Mod1Mask));
  EXPECT_EQ(regrabs_.size(), 1u);
}

TEST_F(X11KeyGrabsTest, AShortcutWhoseKeyMovesIsGrabbedWhereTheKeyIsNow) {
  ASSERT_TRUE(grabs_->register_shortcut({kControl | kOption, "KeyS"}).ok());
  const KeyCode s_key = key(XK_s);
  const KeyCode d_key = key(XK_d);
  load_key_names({{s_key, "AC03"}, {d_key, "AC02"}});
  handle_pending();
  EXPECT_TRUE(regrabs_.empty());  // held all along
  EXPECT_FALSE(other_grabs_key(d_key, ControlMask | Mod1Mask));
  EXPECT_TRUE(other_grabs_key(s_key, ControlMask | Mod1Mask));
}

}  // namespace
}  // namespace quillo::gtk
