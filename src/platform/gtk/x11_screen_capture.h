#pragma once
// Screen capture on X11: the interactive selection of `maim` (with `slop`), and the pointer read through an
// X connection of the reading thread's own. X11 asks no permission to record the screen.

#include <filesystem>
#include <string>

#include "platform/screen_capture.h"

namespace quillo::gtk {

class X11ScreenCapture final : public ScreenCapture {
 public:
  // `program`: the capture program, run as PROGRAM -s -u -f jpg PATH.
  explicit X11ScreenCapture(std::string program = "/usr/bin/maim") : program_(std::move(program)) {}

  bool may_record_screen() override { return true; }
  void request_screen_permission() override {}
  Result<CaptureEnd> capture_region(const std::filesystem::path& path) override;
  std::unique_ptr<PointerSampler> open_pointer_sampler() override;

 private:
  std::string program_;
};

// Runs `argv` (argv[0] is the program's path; no shell, no PATH search) with standard input from the null
// device, and waits for it; the exit status, or an error when it could not be started or was killed.
Result<int> run_and_wait(const std::vector<std::string>& argv);

}  // namespace quillo::gtk
