// The process entry on the Linux desktop.

#include <cstdio>
#include <cstdlib>

#include "config/version_request.h"
#include "main/app_entry.h"
#include "platform/gtk/gtk_platform.h"

int main(int argc, char** argv) {
  // Answered before anything starts: no display, no files, no other process.
  if (quillo::config::is_version_request(argc, argv)) std::_Exit(quillo::config::answer_version_request());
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
