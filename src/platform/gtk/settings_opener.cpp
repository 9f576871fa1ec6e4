#include "platform/gtk/settings_opener.h"

#include <glib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>
#include <memory>
#include <system_error>
#include <thread>

#include "platform/gtk/glib_handles.h"

extern char** environ;

namespace quillo::gtk {
namespace {

// The exit status, delivered by a thread that reaps the child whenever it ends.
std::future<int> reap_later(pid_t pid) {
  auto status = std::make_shared<std::promise<int>>();
  auto future = status->get_future();
  try {
    std::thread([pid, status] {
      int raw = 0;
      while (waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
      }
      status->set_value(raw);
    }).detach();
  } catch (const std::system_error&) {
    // Left unreaped; the answer is still right.
  }
  return future;
}

bool starts_and_lasts(const std::vector<std::string>& argv, std::chrono::milliseconds grace) {
  if (argv.empty()) return false;
  const GCharPtr program(g_find_program_in_path(argv[0].c_str()));
  if (!program) return false;
  std::vector<char*> args;
  for (const std::string& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, program.get(), nullptr, nullptr, args.data(), environ) != 0) return false;
  auto ended = reap_later(pid);
  if (!ended.valid() || ended.wait_for(grace) != std::future_status::ready) return true;
  const int status = ended.get();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool start_settings_program(const std::vector<std::vector<std::string>>& candidates,
                            std::chrono::milliseconds grace) {
  for (const auto& argv : candidates)
    if (starts_and_lasts(argv, grace)) return true;
  return false;
}

std::vector<std::vector<std::string>> notification_settings_programs() {
  return {{"gnome-control-center", "notifications"}, {"systemsettings", "kcm_notifications"}};
}

}  // namespace quillo::gtk
