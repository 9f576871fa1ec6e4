// The process entry on the Linux desktop.

#include <cstdio>
#include <cstdlib>

#include "main/app_entry.h"
#include "platform/gtk/gtk_platform.h"

int main() {
  auto platform = quillo::gtk::GtkPlatform::create();
  if (!platform) {
    std::fprintf(stderr, "error while building Quillo: %s\n", platform.error().c_str());
    return 101;
  }
  const int status = quillo::app_entry(**platform);
  // Detached workers (delivery, toast timers) still hold the platform and the state: end the process
  // without running destructors under them.
  std::fflush(nullptr);
  std::_Exit(status);
}
