// Key grabs against a real X server: a private Xvfb started for the test (skipped when Xvfb is missing).
#include <gtest/gtest.h>
// After gtest: X11 defines macros such as None and Bool.
#include "platform/gtk/x11_key_grabs.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/gtk/xkb_key_names.h"

extern char** environ;

namespace quillo::gtk {
namespace {

// An Xvfb of its own: it picks a free display number and tells it through a pipe.
class PrivateXServer {
 public:
  PrivateXServer() {
    int fds[2];
    if (pipe(fds) != 0) return;
    const std::string fd = std::to_string(fds[1]);
    std::vector<std::string> args = {"Xvfb", "-displayfd", fd,  "-nolisten",
                                     "tcp",  "-screen",    "0", "640x480x24"};
    std::vector<char*> argv;
    for (auto& a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, "Xvfb", nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    close(fds[1]);
    std::string number;
    char c;
    while (pid_ > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
      number += c;
    close(fds[0]);
    if (!number.empty()) name_ = ":" + number;
  }
  ~PrivateXServer() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

struct Seen {
  std::vector<std::pair<Accelerator, KeyState>> events;
};

class X11KeyGrabsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (server_.name().empty()) GTEST_SKIP() << "no Xvfb";
    gdk_set_allowed_backends("x11");
    display_ = gdk_display_open(server_.name().c_str());
    ASSERT_NE(display_, nullptr);
    other_ = XOpenDisplay(server_.name().c_str());
    ASSERT_NE(other_, nullptr);
    grabs_ = std::make_unique<X11KeyGrabs>(
        display_, [this](const Accelerator& a, KeyState s) { seen_.events.emplace_back(a, s); });
  }
  void TearDown() override {
    grabs_.reset();
    if (other_) XCloseDisplay(other_);
    if (display_) gdk_display_close(display_);
  }

  KeyCode key(KeySym keysym) { return XKeysymToKeycode(other_, keysym); }
  // Another client's grab; answers whether the server allowed it.
  bool other_grabs(KeySym keysym, unsigned modifiers) {
    static int last_error;
    last_error = 0;
    auto* previous = XSetErrorHandler([](Display*, XErrorEvent* e) {
      last_error = e->error_code;
      return 0;
    });
    XGrabKey(other_, key(keysym), modifiers, DefaultRootWindow(other_), False, GrabModeAsync, GrabModeAsync);
    XSync(other_, False);
    XSetErrorHandler(previous);
    return last_error == 0;
  }
  void type(const std::vector<std::pair<KeySym, bool>>& keys) {
    for (const auto& [keysym, down] : keys)
      XTestFakeKeyEvent(other_, key(keysym), down, CurrentTime);
    XSync(other_, False);
  }
  // Lets the main context handle what the server sent until `count` shortcut events were seen.
  void wait_for_events(size_t count, std::chrono::milliseconds patience = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (seen_.events.size() < count && std::chrono::steady_clock::now() < deadline) {
      gdk_display_sync(display_);
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
    }
    gdk_display_sync(display_);
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }

  PrivateXServer server_;
  GdkDisplay* display_ = nullptr;
  Display* other_ = nullptr;
  std::unique_ptr<X11KeyGrabs> grabs_;
  Seen seen_;
};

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

TEST_F(X11KeyGrabsTest, AHeldShortcutIsTakenAndOursIsHeldWithEveryLock) {
  ASSERT_TRUE(other_grabs(XK_j, ControlMask | Mod1Mask));
  const auto refused = grabs_->register_shortcut({kControl | kOption, "KeyJ"});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), kShortcutTaken);

  ASSERT_TRUE(grabs_->register_shortcut({kControl | kOption, "KeyK"}).ok());
  for (const unsigned locks : {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)})
    EXPECT_FALSE(other_grabs(XK_k, ControlMask | Mod1Mask | locks)) << locks;
  grabs_->unregister_all();
  EXPECT_TRUE(other_grabs(XK_k, ControlMask | Mod1Mask));
}

TEST_F(X11KeyGrabsTest, AHeldKeyIsOnePressAndOneRelease) {
  ASSERT_TRUE(grabs_->register_shortcut({kControl | kOption, "Space"}).ok());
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
  EXPECT_EQ(seen_.events, (std::vector<std::pair<Accelerator, KeyState>>{{shortcut, KeyState::pressed},
                                                                         {shortcut, KeyState::released}}));
  // Other modifiers are another shortcut.
  type({{XK_Shift_L, true},
        {XK_Control_L, true},
        {XK_Alt_L, true},
        {XK_space, true},
        {XK_space, false},
        {XK_Alt_L, false},
        {XK_Control_L, false},
        {XK_Shift_L, false}});
  wait_for_events(3, std::chrono::milliseconds(300));
  EXPECT_EQ(seen_.events.size(), 2u);
}

}  // namespace
}  // namespace quillo::gtk
