// Whether another X client holds the pointer (an active grab, as a selection program takes while the user
// drags): prints "held" or "free".
//   pointer-grabbed
// The probe asks for a grab on a window that is never mapped. The server answers AlreadyGrabbed when another
// client holds the pointer and GrabNotViewable otherwise, before it would take any grab: the probe never
// holds the pointer itself, even for a moment, so a program grabbing it meanwhile is never refused.
#include <X11/Xlib.h>
#include <stdio.h>

int main(int argc, char** argv) {
  (void)argv;
  if (argc != 1) {
    fprintf(stderr, "usage: pointer-grabbed\n");
    return 2;
  }
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "pointer-grabbed: cannot open the display\n");
    return 1;
  }
  const Window unmapped = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  const int status = XGrabPointer(display, unmapped, False, ButtonPressMask, GrabModeAsync, GrabModeAsync,
                                  None, None, CurrentTime);
  // Not expected from a window that is not viewable; should a server grant it, it goes back at once.
  if (status == GrabSuccess) XUngrabPointer(display, CurrentTime);
  XSync(display, False);
  XCloseDisplay(display);
  if (status == AlreadyGrabbed || status == GrabFrozen) {
    printf("held\n");
    return 0;
  }
  if (status == GrabNotViewable || status == GrabSuccess) {
    printf("free\n");
    return 0;
  }
  fprintf(stderr, "pointer-grabbed: unexpected grab status %d\n", status);
  return 1;
}
