// The process entry on the Linux desktop.

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "config/version_request.h"
#include "main/app_entry.h"
#include "platform/gtk/gtk_platform.h"
#include "support/child_processes.h"

int main(int argc, char** argv) {
  // Answered before anything starts: no display, no files, no other process.
  if (quillo::config::is_version_request(argc, argv)) std::_Exit(quillo::config::answer_version_request());
  // Children at this point were started by the version that restarted into this one (WebKit's processes,
  // which end once the re-execution has closed their connections): reaped here, or they stay zombies.
  if (auto inherited = quillo::child_processes(); !inherited.empty())
    std::thread([inherited = std::move(inherited)] { quillo::reap_children(inherited); }).detach();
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
