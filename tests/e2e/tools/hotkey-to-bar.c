// Presses a global shortcut through XTEST and waits until a window of the given width is mapped and has the
// keyboard; prints both times. Used to measure "shortcut pressed -> capture bar ready for typing".
//   hotkey-to-bar WIDTH TIMEOUT_MS KEYSYM... (the modifiers, then the key)
// Prints {"map_ms":4.1,"focus_ms":9.8} and exits 0, or exits 3 on timeout. Times are CLOCK_MONOTONIC from just
// before the press: to the MapNotify of the window (or its frame), and to the first moment the input focus is
// inside it.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static double now_ms(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (double)now.tv_sec * 1000.0 + (double)now.tv_nsec / 1e6;
}

// Whether `window` is `ancestor` or lies inside it.
static int is_inside(Display* display, Window window, Window ancestor) {
  while (window != None && window != PointerRoot) {
    if (window == ancestor) return 1;
    Window root, parent, *children = NULL;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return 0;
    if (children) XFree(children);
    if (parent == root) return 0;
    window = parent;
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: hotkey-to-bar WIDTH TIMEOUT_MS KEYSYM...\n");
    return 2;
  }
  const int width = atoi(argv[1]);
  const double timeout_ms = atof(argv[2]);
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "hotkey-to-bar: cannot open the display\n");
    return 1;
  }
  int event_base, error_base, major, minor;
  if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
    fprintf(stderr, "hotkey-to-bar: no XTEST\n");
    return 1;
  }
  const int keys = argc - 3;
  KeyCode codes[16];
  for (int i = 0; i < keys && i < 16; ++i) {
    codes[i] = XKeysymToKeycode(display, XStringToKeysym(argv[3 + i]));
    if (codes[i] == 0) {
      fprintf(stderr, "hotkey-to-bar: no key %s\n", argv[3 + i]);
      return 1;
    }
  }
  const Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, False);

  const double start = now_ms();
  for (int i = 0; i < keys; ++i) XTestFakeKeyEvent(display, codes[i], True, CurrentTime);
  for (int i = keys - 1; i >= 0; --i) XTestFakeKeyEvent(display, codes[i], False, CurrentTime);
  XFlush(display);

  Window mapped = None;
  double map_ms = 0;
  struct pollfd connection = {ConnectionNumber(display), POLLIN, 0};
  for (;;) {
    while (mapped == None && XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != MapNotify) continue;
      XWindowAttributes attributes;
      if (!XGetWindowAttributes(display, event.xmap.window, &attributes) || attributes.width != width) continue;
      mapped = event.xmap.window;
      map_ms = now_ms() - start;
    }
    if (mapped != None) {
      Window focus;
      int revert;
      XGetInputFocus(display, &focus, &revert);
      if (is_inside(display, focus, mapped)) {
        printf("{\"map_ms\":%.2f,\"focus_ms\":%.2f}\n", map_ms, now_ms() - start);
        XCloseDisplay(display);
        return 0;
      }
    }
    const double left = timeout_ms - (now_ms() - start);
    if (left <= 0) break;
    // Focus changes are not reported to this client: look again every half millisecond once mapped.
    if (mapped == None) {
      poll(&connection, 1, (int)left + 1);
    } else {
      struct timespec pause = {0, 500000};
      nanosleep(&pause, NULL);
    }
  }
  fprintf(stderr, "hotkey-to-bar: no window %d pixels wide was mapped and focused within %.0f ms\n", width,
          timeout_ms);
  XCloseDisplay(display);
  return 3;
}
