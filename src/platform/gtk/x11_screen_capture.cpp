#include "platform/gtk/x11_screen_capture.h"

#include <X11/Xlib.h>

#include <chrono>

namespace quillo::gtk {
namespace {

// What maim writes when the user pressed Escape or clicked the right button.
constexpr std::string_view kCancelMessage = "Selection was cancelled by keystroke or right-click.";
// How long a capture program has to end when asked, before it is killed.
constexpr std::chrono::milliseconds kEndGrace{2000};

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

Result<CaptureEnd> judge_capture_end(std::string_view program, const ProgramEnd& end) {
  const std::string said = last_output_line(end.output);
  if (end.status == 0) return CaptureEnd::success;
  if (end.status == 1 && said == kCancelMessage) return CaptureEnd::cancelled;
  if (!said.empty()) return make_error(said);
  if (end.status)
    return make_error(std::string(program) + " ended with status " + std::to_string(*end.status));
  if (end.signal)
    return make_error(std::string(program) + " was ended by signal " + std::to_string(end.signal));
  return make_error(std::string(program) + " could not be awaited");
}

Result<CaptureEnd> X11ScreenCapture::capture_region(const std::filesystem::path& path) {
  std::shared_ptr<ChildProgram> child;
  {
    // Started with the lock held, so that `end_captures` cannot miss it.
    std::lock_guard lock(mutex_);
    if (ending_) return CaptureEnd::cancelled;
    // -s: the user drags out the region (Escape or a right click cancels); -u: without the pointer.
    auto started = ChildProgram::start({program_, "-s", "-u", "-f", "jpg", path.string()});
    if (!started) return Error{started.error()};
    child = *started;
    running_.insert(child);
  }
  const ProgramEnd end = child->wait();
  std::lock_guard lock(mutex_);
  running_.erase(child);
  // Ended by the way out: nothing to report.
  if (ending_) return CaptureEnd::cancelled;
  return judge_capture_end(program_, end);
}

void X11ScreenCapture::end_captures() {
  std::set<std::shared_ptr<ChildProgram>> running;
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
    running = running_;
  }
  for (const auto& child : running)
    child->end(kEndGrace);
}

std::unique_ptr<PointerSampler> X11ScreenCapture::open_pointer_sampler() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return nullptr;
  return std::make_unique<XPointerSampler>(display);
}

}  // namespace quillo::gtk
