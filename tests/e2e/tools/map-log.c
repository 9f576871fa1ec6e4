// Logs every top-level window that is mapped or unmapped on the screen, with where it stood, so that a test
// can tell afterwards whether a window was ever on screen, however briefly.
//   map-log
// Prints "ready" once it listens, then one line per event:
//   {"event":"map","window":ID,"x":X,"y":Y,"width":W,"height":H,"override_redirect":0|1}
//   {"event":"unmap","window":ID}
// ID is the application's own window: for a window that the window manager has put into a frame, the frame's
// events are told under the window inside it. Runs until killed. Reads DISPLAY like any X client.
#include <X11/Xlib.h>
#include <stdio.h>

#define MAX_FRAMES 256

static Window frames[MAX_FRAMES];
static Window clients[MAX_FRAMES];
static int frame_count = 0;

static int ignore_errors(Display* display, XErrorEvent* event) {
  (void)display;
  (void)event;
  return 0;
}

static Window client_of(Window window) {
  for (int i = 0; i < frame_count; ++i)
    if (frames[i] == window) return clients[i];
  return window;
}

static void remember_frame(Window frame, Window client) {
  for (int i = 0; i < frame_count; ++i) {
    if (clients[i] == client) {
      frames[i] = frame;
      return;
    }
  }
  if (frame_count < MAX_FRAMES) {
    frames[frame_count] = frame;
    clients[frame_count] = client;
    ++frame_count;
  }
}

int main(void) {
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "map-log: cannot open the display\n");
    return 1;
  }
  XSetErrorHandler(ignore_errors);
  const Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, False);
  printf("ready\n");
  fflush(stdout);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    // A client withdrawing its window also sends the root an UnmapNotify of its own, for window managers.
    if (event.xany.send_event) continue;
    if (event.type == ReparentNotify && event.xreparent.parent != root) {
      remember_frame(event.xreparent.parent, event.xreparent.window);
    } else if (event.type == MapNotify && event.xmap.event == root) {
      XWindowAttributes attributes;
      if (!XGetWindowAttributes(display, event.xmap.window, &attributes)) continue;
      printf(
          "{\"event\":\"map\",\"window\":%lu,\"x\":%d,\"y\":%d,\"width\":%d,\"height\":%d,"
          "\"override_redirect\":%d}\n",
          client_of(event.xmap.window), attributes.x, attributes.y, attributes.width, attributes.height,
          attributes.override_redirect ? 1 : 0);
      fflush(stdout);
    } else if (event.type == UnmapNotify && event.xunmap.event == root) {
      printf("{\"event\":\"unmap\",\"window\":%lu}\n", client_of(event.xunmap.window));
      fflush(stdout);
    }
  }
}
