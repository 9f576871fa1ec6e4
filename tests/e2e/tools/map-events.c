// Reports every time one window is mapped or unmapped, from the X server's own events, so that a test sees a
// state that may last only a moment (a window hidden and shown again between two looks).
//   map-events WINDOW_ID
// Prints {"event":"watching","mapped":BOOL} once it is listening, then {"event":"mapped"},
// {"event":"unmapped"} or {"event":"configured","x":X,"y":Y,"width":W,"height":H} (its place within its
// parent: on the screen for a window that no window manager frames) for each change, in order, and
// {"event":"gone"} when the window is destroyed (then ends with status 0). Runs until it is ended otherwise.
// Reads DISPLAY like any X client.
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>

static int ignore_errors(Display* display, XErrorEvent* event) {
  (void)display;
  (void)event;
  return 0;
}

int main(int argc, char** argv) {
  char* end = NULL;
  const Window window = argc == 2 ? (Window)strtoul(argv[1], &end, 0) : 0;
  if (!end || *end || window == 0) {
    fprintf(stderr, "usage: map-events WINDOW_ID\n");
    return 2;
  }
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "map-events: cannot open the display\n");
    return 1;
  }
  XSetErrorHandler(ignore_errors);
  XSelectInput(display, window, StructureNotifyMask);
  // The state read after listening started: a change after it arrives as an event.
  XWindowAttributes attributes;
  XSync(display, False);
  if (!XGetWindowAttributes(display, window, &attributes)) {
    fprintf(stderr, "map-events: no window %s\n", argv[1]);
    return 1;
  }
  printf("{\"event\":\"watching\",\"mapped\":%s}\n", attributes.map_state != IsUnmapped ? "true" : "false");
  fflush(stdout);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.xany.window != window) continue;
    switch (event.type) {
      case MapNotify:
        printf("{\"event\":\"mapped\"}\n");
        break;
      case UnmapNotify:
        printf("{\"event\":\"unmapped\"}\n");
        break;
      case ConfigureNotify:
        printf("{\"event\":\"configured\",\"x\":%d,\"y\":%d,\"width\":%d,\"height\":%d}\n",
               event.xconfigure.x, event.xconfigure.y, event.xconfigure.width, event.xconfigure.height);
        break;
      case DestroyNotify:
        printf("{\"event\":\"gone\"}\n");
        fflush(stdout);
        return 0;
      default:
        continue;
    }
    fflush(stdout);
  }
}
