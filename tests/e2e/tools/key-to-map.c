// Presses a key through XTEST and waits until a window of the given width is mapped on the root window;
// prints the time in between. Used to measure "Return pressed -> toast on screen" end to end.
//   key-to-map KEYSYM WIDTH [TIMEOUT_MS]
// Prints {"ms":12.3,"window":"0x1400007","override_redirect":true} and exits 0, or exits 3 on timeout.
// Only windows mapped after the key press count; the time is CLOCK_MONOTONIC from just before the press to
// the MapNotify event as this client receives it.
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

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: key-to-map KEYSYM WIDTH [TIMEOUT_MS]\n");
    return 2;
  }
  const KeySym keysym = XStringToKeysym(argv[1]);
  const int width = atoi(argv[2]);
  const double timeout_ms = argc > 3 ? atof(argv[3]) : 5000.0;
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "key-to-map: cannot open the display\n");
    return 1;
  }
  int event_base, error_base, major, minor;
  if (keysym == NoSymbol || !XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
    fprintf(stderr, "key-to-map: no such key, or no XTEST\n");
    return 1;
  }
  const KeyCode keycode = XKeysymToKeycode(display, keysym);
  const Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, False);

  const double start = now_ms();
  XTestFakeKeyEvent(display, keycode, True, CurrentTime);
  XTestFakeKeyEvent(display, keycode, False, CurrentTime);
  XFlush(display);

  struct pollfd connection = {ConnectionNumber(display), POLLIN, 0};
  for (;;) {
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != MapNotify) continue;
      const double mapped = now_ms();
      XWindowAttributes attributes;
      if (!XGetWindowAttributes(display, event.xmap.window, &attributes) || attributes.width != width)
        continue;
      printf("{\"ms\":%.2f,\"window\":\"0x%lx\",\"override_redirect\":%s}\n", mapped - start,
             (unsigned long)event.xmap.window, event.xmap.override_redirect ? "true" : "false");
      XCloseDisplay(display);
      return 0;
    }
    const double left = timeout_ms - (now_ms() - start);
    if (left <= 0) break;
    poll(&connection, 1, (int)left + 1);
  }
  fprintf(stderr, "key-to-map: no window %d pixels wide was mapped within %.0f ms\n", width, timeout_ms);
  XCloseDisplay(display);
  return 3;
}
