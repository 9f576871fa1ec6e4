#include "platform/gtk/x11_screen_capture.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

extern char** environ;

namespace quillo::gtk {
namespace {

class XPointerSampler final : public PointerSampler {
 public:
  explicit XPointerSampler(Display* display) : display_(display) {}
  ~XPointerSampler() override { XCloseDisplay(display_); }
  XPointerSampler(const XPointerSampler&) = delete;
  XPointerSampler& operator=(const XPointerSampler&) = delete;

  std::optional<PointerSample> sample() override {
    Window root = 0, child = 0;
    int root_x = 0, root_y = 0, window_x = 0, window_y = 0;
    unsigned int mask = 0;
    // Root coordinates are the physical pixels the desktop reports the pointer in.
    if (!XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &root_x, &root_y, &window_x,
                       &window_y, &mask))
      return std::nullopt;
    return PointerSample{PhysicalPoint{static_cast<double>(root_x), static_cast<double>(root_y)},
                         (mask & Button1Mask) != 0};
  }

 private:
  Display* display_;
};

}  // namespace

Result<int> run_and_wait(const std::vector<std::string>& argv) {
  if (argv.empty()) return make_error("nothing to run");
  std::vector<char*> args;
  for (const std::string& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return make_error(argv[0] + " could not be started: " + std::strerror(spawned));
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return make_error(argv[0] + " could not be awaited: " + std::strerror(errno));
  }
  if (!WIFEXITED(status)) return make_error(argv[0] + " did not exit");
  return WEXITSTATUS(status);
}

Result<CaptureEnd> X11ScreenCapture::capture_region(const std::filesystem::path& path) {
  // -s: the user drags out the region (Escape or a right click cancels); -u: without the pointer.
  auto status = run_and_wait({program_, "-s", "-u", "-f", "jpg", path.string()});
  if (!status) return Error{status.error()};
  return *status == 0 ? CaptureEnd::success : CaptureEnd::unsuccessful;
}

std::unique_ptr<PointerSampler> X11ScreenCapture::open_pointer_sampler() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return nullptr;
  return std::make_unique<XPointerSampler>(display);
}

}  // namespace quillo::gtk
