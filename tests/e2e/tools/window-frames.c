// Records what one window shows on screen for as long as it is mapped, so that a test can look at a
// short-lived window (the toast) afterwards, at its own pace, instead of racing it with screenshots.
//   window-frames WINDOW_ID DIR [SECONDS]   (a window no window manager frames, such as the toast)
// Waits until the window is mapped on the screen (a window may be mapped out of sight first), as the X server
// reports its maps and moves, so that a window that comes and goes while this program waits is still seen;
// then prints
// {"event":"mapped","x":X,"y":Y,"width":W,"height":H}; then
// takes what the screen shows over the window's area again and again, writing each picture that differs from
// the one before as DIR/NNN.png, until the window is unmapped (or gone); then prints
// {"event":"unmapped","frames":N,"looks":M} and ends with status 0. Ends with status 1 when the window is not
// viewable within SECONDS (60 unless given) or is still mapped SECONDS after it was.
// Reads DISPLAY like any X client.
#include <X11/Xlib.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>

typedef struct {
  int viewable;
  int x, y, width, height;
} Place;

static int ignore_errors(Display* display, XErrorEvent* event) {
  (void)display;
  (void)event;
  return 0;
}

// Where the window is on the screen, and whether it is viewable; a window that is gone is not.
static Place place_of(Display* display, Window window) {
  Place place = {0, 0, 0, 0, 0};
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) return place;
  Window child;
  if (!XTranslateCoordinates(display, window, attributes.root, 0, 0, &place.x, &place.y, &child))
    return place;
  place.viewable = attributes.map_state == IsViewable;
  place.width = attributes.width;
  place.height = attributes.height;
  return place;
}

static gboolean on_screen(GdkWindow* root, Place place) {
  return place.viewable && place.x < gdk_window_get_width(root) && place.y < gdk_window_get_height(root) &&
         place.x + place.width > 0 && place.y + place.height > 0;
}

// The part of the screen the window covers (clipped to the screen), or NULL.
static GdkPixbuf* look_at(GdkWindow* root, Place place) {
  const int x0 = MAX(place.x, 0);
  const int y0 = MAX(place.y, 0);
  const int x1 = MIN(place.x + place.width, gdk_window_get_width(root));
  const int y1 = MIN(place.y + place.height, gdk_window_get_height(root));
  if (x1 <= x0 || y1 <= y0) return NULL;
  return gdk_pixbuf_get_from_window(root, x0, y0, x1 - x0, y1 - y0);
}

static gboolean same_picture(GdkPixbuf* a, GdkPixbuf* b) {
  if (!a || !b) return FALSE;
  if (gdk_pixbuf_get_width(a) != gdk_pixbuf_get_width(b) ||
      gdk_pixbuf_get_height(a) != gdk_pixbuf_get_height(b) ||
      gdk_pixbuf_get_rowstride(a) != gdk_pixbuf_get_rowstride(b) ||
      gdk_pixbuf_get_n_channels(a) != gdk_pixbuf_get_n_channels(b))
    return FALSE;
  return memcmp(gdk_pixbuf_read_pixels(a), gdk_pixbuf_read_pixels(b), gdk_pixbuf_get_byte_length(a)) == 0;
}

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    fprintf(stderr, "usage: window-frames WINDOW_ID DIR [SECONDS]\n");
    return 2;
  }
  char* end = NULL;
  const Window window = (Window)strtoul(argv[1], &end, 0);
  const double seconds = argc == 4 ? atof(argv[3]) : 60.0;
  if (!end || *end || window == 0 || seconds <= 0) {
    fprintf(stderr, "window-frames: not a window id or a time: %s %s\n", argv[1], argc == 4 ? argv[3] : "");
    return 2;
  }
  int gdk_argc = 1;
  if (!gdk_init_check(&gdk_argc, &argv)) {
    fprintf(stderr, "window-frames: cannot open the display\n");
    return 1;
  }
  GdkDisplay* gdk_display = gdk_display_get_default();
  Display* display = gdk_x11_display_get_xdisplay(gdk_display);
  XSetErrorHandler(ignore_errors);
  GdkWindow* root = gdk_get_default_root_window();
  const gint64 limit = (gint64)(seconds * G_USEC_PER_SEC);

  gint64 since = g_get_monotonic_time();
  XSelectInput(display, window, StructureNotifyMask);
  XSync(display, False);
  // Where the window is as its own events tell, one event at a time: each state it passed through is judged.
  Place place = place_of(display, window);
  while (!on_screen(root, place)) {
    const gint64 left = limit - (g_get_monotonic_time() - since);
    if (left <= 0) {
      fprintf(stderr, "window-frames: window %s not viewable within %g s\n", argv[1], seconds);
      return 1;
    }
    if (!XPending(display)) {
      fd_set readable;
      FD_ZERO(&readable);
      FD_SET(ConnectionNumber(display), &readable);
      struct timeval wait = {(time_t)(left / G_USEC_PER_SEC), (suseconds_t)(left % G_USEC_PER_SEC)};
      select(ConnectionNumber(display) + 1, &readable, NULL, NULL, &wait);
      continue;
    }
    XEvent event;
    XNextEvent(display, &event);
    if (event.xany.window != window) continue;
    switch (event.type) {
      case MapNotify:
        place.viewable = 1;
        break;
      case UnmapNotify:
      case DestroyNotify:
        place.viewable = 0;
        break;
      case ConfigureNotify:
        // A window no window manager frames is placed on the root: its coordinates are the screen's.
        place.x = event.xconfigure.x;
        place.y = event.xconfigure.y;
        place.width = event.xconfigure.width;
        place.height = event.xconfigure.height;
        break;
      default:
        break;
    }
  }
  printf("{\"event\":\"mapped\",\"x\":%d,\"y\":%d,\"width\":%d,\"height\":%d}\n", place.x, place.y,
         place.width, place.height);
  fflush(stdout);

  since = g_get_monotonic_time();
  place = place_of(display, window);
  GdkPixbuf* last = NULL;
  long frames = 0;
  long looks = 0;
  for (; place.viewable; place = place_of(display, window)) {
    if (g_get_monotonic_time() - since > limit) {
      fprintf(stderr, "window-frames: window %s still mapped after %g s\n", argv[1], seconds);
      return 1;
    }
    GdkPixbuf* picture = look_at(root, place);
    ++looks;
    if (picture && !same_picture(picture, last)) {
      char* file = g_strdup_printf("%s/%03ld.png", argv[2], ++frames);
      GError* error = NULL;
      if (!gdk_pixbuf_save(picture, file, "png", &error, NULL)) {
        fprintf(stderr, "window-frames: %s\n", error->message);
        return 1;
      }
      g_free(file);
      if (last) g_object_unref(last);
      last = picture;
    } else if (picture) {
      g_object_unref(picture);
    }
    g_usleep(5000);
  }
  if (last) g_object_unref(last);
  printf("{\"event\":\"unmapped\",\"frames\":%ld,\"looks\":%ld}\n", frames, looks);
  fflush(stdout);
  return 0;
}
