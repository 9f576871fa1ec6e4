// Another X client that holds a global shortcut: grabs KEYSYM with the given modifiers on the root window
// (with and without the lock keys), prints "held" and keeps the grab until it is ended. When another client
// holds the key already, it prints "taken" and exits with status 3.
//   hold-key KEYSYM control|alt|shift|super[,...]
#include <X11/Xlib.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static int refused;

static int on_error(Display* display, XErrorEvent* error) {
  (void)display;
  if (error->error_code == BadAccess) refused = 1;
  return 0;
}

static unsigned modifiers_of(const char* list) {
  unsigned mask = 0;
  if (strstr(list, "control")) mask |= ControlMask;
  if (strstr(list, "alt")) mask |= Mod1Mask;
  if (strstr(list, "shift")) mask |= ShiftMask;
  if (strstr(list, "super")) mask |= Mod4Mask;
  return mask;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: hold-key KEYSYM MODIFIERS\n");
    return 2;
  }
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "hold-key: cannot open the display\n");
    return 1;
  }
  const KeyCode keycode = XKeysymToKeycode(display, XStringToKeysym(argv[1]));
  if (keycode == 0) {
    fprintf(stderr, "hold-key: no key %s\n", argv[1]);
    return 1;
  }
  const unsigned modifiers = modifiers_of(argv[2]);
  const unsigned locks[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
  XSetErrorHandler(on_error);
  for (size_t i = 0; i < sizeof locks / sizeof locks[0]; ++i)
    XGrabKey(display, keycode, modifiers | locks[i], DefaultRootWindow(display), False, GrabModeAsync,
             GrabModeAsync);
  // Every grab is answered once the server has handled them all.
  XSync(display, False);
  printf(refused ? "taken\n" : "held\n");
  fflush(stdout);
  if (refused) return 3;
  for (;;) pause();
}
