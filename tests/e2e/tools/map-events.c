// Reports every time a window is mapped or unmapped, from the X server's own events, so that a test sees a
// state that may last only a moment (a window hidden and shown again between two looks, a notification bubble
// that goes by itself).
//   map-events WINDOW_ID
//   map-events --named NAME
// The first form watches one window: it prints {"event":"watching","mapped":BOOL} once it is listening, then
// {"event":"mapped"}, {"event":"unmapped"} or {"event":"configured","x":X,"y":Y,"width":W,"height":H} (its
// place within its parent: on the screen for a window that no window manager frames) for each change, in
// order, and
// {"event":"gone"} when the window is destroyed (then ends with status 0).
// The second form watches every top-level window made from then on whose title is NAME: it prints
// {"event":"watching"}, then {"event":"mapped","id":ID} or {"event":"unmapped","id":ID} for each change.
// Runs until it is ended otherwise. Reads DISPLAY like any X client.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int ignore_errors(Display* display, XErrorEvent* event) {
  (void)display;
  (void)event;
  return 0;
}

static void say(const char* line) {
  fputs(line, stdout);
  fputc('\n', stdout);
  fflush(stdout);
}

static int watch_one(Display* display, Window window, const char* text) {
  XSelectInput(display, window, StructureNotifyMask);
  // The state read after listening started: a change after it arrives as an event.
  XWindowAttributes attributes;
  XSync(display, False);
  if (!XGetWindowAttributes(display, window, &attributes)) {
    fprintf(stderr, "map-events: no window %s\n", text);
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
        say("{\"event\":\"mapped\"}");
        break;
      case UnmapNotify:
        say("{\"event\":\"unmapped\"}");
        break;
      case ConfigureNotify:
        printf("{\"event\":\"configured\",\"x\":%d,\"y\":%d,\"width\":%d,\"height\":%d}\n",
               event.xconfigure.x, event.xconfigure.y, event.xconfigure.width, event.xconfigure.height);
        fflush(stdout);
        break;
      case DestroyNotify:
        say("{\"event\":\"gone\"}");
        return 0;
      default:
        break;
    }
  }
}

// The window's title (_NET_WM_NAME, else WM_NAME) is `name`.
static int titled(Display* display, Window window, const char* name) {
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  const Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* value = NULL;
  int same = 0;
  if (XGetWindowProperty(display, window, net_name, 0, 1024, False, utf8, &type, &format, &count, &after,
                         &value) == Success &&
      value) {
    same = strcmp((const char*)value, name) == 0;
    XFree(value);
    return same;
  }
  char* plain = NULL;
  if (XFetchName(display, window, &plain) && plain) {
    same = strcmp(plain, name) == 0;
    XFree(plain);
  }
  return same;
}

// The windows reported mapped: by the time their unmapping is read they may be gone, title and all.
enum { kMaxShown = 256 };
static Window shown[kMaxShown];
static int shown_count = 0;

static int was_shown(Window window) {
  for (int i = 0; i < shown_count; ++i)
    if (shown[i] == window) return 1;
  return 0;
}

static void report_mapped(Window window) {
  if (!was_shown(window) && shown_count < kMaxShown) shown[shown_count++] = window;
  printf("{\"event\":\"mapped\",\"id\":%lu}\n", window);
  fflush(stdout);
}

static int watch_named(Display* display, const char* name) {
  const Window root = DefaultRootWindow(display);
  // Every window made below the root from now on is listened to from its creation, before it can be mapped.
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, False);
  say("{\"event\":\"watching\"}");
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == CreateNotify && event.xcreatewindow.parent == root) {
      const Window made = event.xcreatewindow.window;
      XSelectInput(display, made, StructureNotifyMask);
      // Mapped before listening started: its map came before it could be heard.
      XWindowAttributes attributes;
      XSync(display, False);
      if (XGetWindowAttributes(display, made, &attributes) && attributes.map_state != IsUnmapped &&
          titled(display, made, name))
        report_mapped(made);
      continue;
    }
    // The root's own notices of its children repeat what the windows say themselves.
    if (event.xany.window == root) continue;
    if (event.type == MapNotify && titled(display, event.xmap.window, name)) report_mapped(event.xmap.window);
    if (event.type == UnmapNotify && was_shown(event.xunmap.window)) {
      printf("{\"event\":\"unmapped\",\"id\":%lu}\n", event.xunmap.window);
      fflush(stdout);
    }
  }
  return 0;
}

int main(int argc, char** argv) {
  const int named = argc == 3 && strcmp(argv[1], "--named") == 0;
  char* end = NULL;
  const Window window = argc == 2 ? (Window)strtoul(argv[1], &end, 0) : 0;
  if (!named && (!end || *end || window == 0)) {
    fprintf(stderr, "usage: map-events WINDOW_ID | map-events --named NAME\n");
    return 2;
  }
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "map-events: cannot open the display\n");
    return 1;
  }
  XSetErrorHandler(ignore_errors);
  return named ? watch_named(display, argv[2]) : watch_one(display, window, argv[1]);
}
