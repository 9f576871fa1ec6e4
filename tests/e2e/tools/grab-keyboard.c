// Another X client that takes the keyboard for a while, as a desktop panel does while its menu is open: maps
// a small override-redirect window (the "menu"), grabs the keyboard on it, prints "grabbed", and after the
// given time (or a line on standard input, whichever comes first) releases it, unmaps the window and prints
// "released".
//   grab-keyboard MILLISECONDS
#define _DEFAULT_SOURCE
#include <X11/Xlib.h>
#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

static long long now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

static void wait_mapped(Display* display, Window window) {
  XEvent event;
  do
    XWindowEvent(display, window, StructureNotifyMask, &event);
  while (event.type != MapNotify);
}

// Another client (a window manager) may hold the keyboard for a moment; try for a few seconds.
static int grab(Display* display, Window window) {
  const long long deadline = now_ms() + 5000;
  for (;;) {
    const int status = XGrabKeyboard(display, window, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (status == GrabSuccess) return 1;
    if (now_ms() > deadline) {
      fprintf(stderr, "grab-keyboard: the keyboard could not be grabbed (status %d)\n", status);
      return 0;
    }
    usleep(20000);
  }
}

// Until the time is up or a line arrives on standard input; an input that ends (none given) is not a line.
static void hold(long long until) {
  int watch_input = 1;
  for (;;) {
    const long long left = until - now_ms();
    if (left <= 0) return;
    struct pollfd input = {.fd = STDIN_FILENO, .events = POLLIN};
    const int ready = poll(&input, watch_input ? 1 : 0, (int)left);
    if (ready < 0 && errno != EINTR) return;
    if (ready <= 0) continue;
    char line[64];
    const ssize_t got = read(STDIN_FILENO, line, sizeof line);
    if (got > 0) return;
    watch_input = 0;
  }
}

int main(int argc, char** argv) {
  char* end = NULL;
  const long milliseconds = argc == 2 ? strtol(argv[1], &end, 10) : -1;
  if (argc != 2 || !end || *end != '\0' || milliseconds < 0) {
    fprintf(stderr, "usage: grab-keyboard MILLISECONDS\n");
    return 2;
  }
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "grab-keyboard: cannot open the display\n");
    return 1;
  }
  XSetWindowAttributes attributes = {.override_redirect = True, .event_mask = StructureNotifyMask};
  const Window menu =
      XCreateWindow(display, DefaultRootWindow(display), 0, 0, 40, 40, 0, CopyFromParent, InputOutput,
                    CopyFromParent, CWOverrideRedirect | CWEventMask, &attributes);
  XMapRaised(display, menu);
  wait_mapped(display, menu);
  if (!grab(display, menu)) return 1;
  XSync(display, False);
  printf("grabbed\n");
  fflush(stdout);

  hold(now_ms() + milliseconds);

  XUngrabKeyboard(display, CurrentTime);
  XUnmapWindow(display, menu);
  XSync(display, False);
  printf("released\n");
  fflush(stdout);
  XCloseDisplay(display);
  return 0;
}
