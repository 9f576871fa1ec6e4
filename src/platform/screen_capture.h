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
  success,   // the capture program ended with success
  cancelled  // the user cancelled the selection, or the capture was ended on the way out
};

class ScreenCapture {
 public:
  virtual ~ScreenCapture() = default;
  // Whether the application may record the screen without asking first.
  virtual bool may_record_screen() = 0;
  // Asks the system for the screen-recording permission and opens where the user grants it. Main thread.
  virtual void request_screen_permission() = 0;
  // Lets the user drag out a part of the screen and writes it to `path` as JPEG; blocks until the user is
  // done. The capture program's own messages are kept out of the application's output. An error: the
  // program could not be started or failed; the error says why (its last message, when it gave one).
  virtual Result<CaptureEnd> capture_region(const std::filesystem::path& path) = 0;
  // On the way out: ends every capture program still running and returns once they have ended; a capture
  // asked for later ends as cancelled without running.
  virtual void end_captures() = 0;
  // A new pointer reader for the calling thread; none when the pointer cannot be reached at all.
  virtual std::unique_ptr<PointerSampler> open_pointer_sampler() = 0;
};

}  // namespace quillo
