#pragma once
// The desktop's interactive screen capture, its permission, and the pointer as a selection drag sees it.

#include <filesystem>
#include <memory>
#include <optional>

#include "platform/platform.h"

namespace quillo {

struct PointerSample {
  PhysicalPoint position;  // in the coordinates of Platform::pointer_position
  bool left_button_down = false;
};

// A pointer reader of one thread's own; never shared between threads.
class PointerSampler {
 public:
  virtual ~PointerSampler() = default;
  // None when the pointer cannot be read just now.
  virtual std::optional<PointerSample> sample() = 0;
};

enum class CaptureEnd {
  success,      // the capture program ended with success
  unsuccessful  // it ended otherwise (the user cancelled, or it failed)
};

class ScreenCapture {
 public:
  virtual ~ScreenCapture() = default;
  // Whether the application may record the screen without asking first.
  virtual bool may_record_screen() = 0;
  // Asks the system for the screen-recording permission and opens where the user grants it. Main thread.
  virtual void request_screen_permission() = 0;
  // Lets the user drag out a part of the screen and writes it to `path` as JPEG; blocks until the user is
  // done. An error: the capture program could not be started.
  virtual Result<CaptureEnd> capture_region(const std::filesystem::path& path) = 0;
  // A new pointer reader for the calling thread; none when the pointer cannot be reached at all.
  virtual std::unique_ptr<PointerSampler> open_pointer_sampler() = 0;
};

}  // namespace quillo
