#pragma once
// Screen capture on X11: the interactive selection of `maim` (with `slop`), and the pointer read through an
// X connection of the reading thread's own. X11 asks no permission to record the screen.

#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "platform/gtk/child_program.h"
#include "platform/screen_capture.h"

namespace quillo::gtk {

class X11ScreenCapture final : public ScreenCapture {
 public:
  // `program`: the capture program, run as PROGRAM -s -u -f jpg PATH.
  explicit X11ScreenCapture(std::string program = "/usr/bin/maim") : program_(std::move(program)) {}

  bool may_record_screen() override { return true; }
  void request_screen_permission() override {}
  Result<CaptureEnd> capture_region(const std::filesystem::path& path) override;
  void end_captures() override;
  std::unique_ptr<PointerSampler> open_pointer_sampler() override;

 private:
  std::string program_;
  std::mutex mutex_;
  bool ending_ = false;
  std::set<std::shared_ptr<ChildProgram>> running_;
};

// How the capture program's end reads: success; the user's cancel (maim ends with status 1 and says so;
// it also ends with status 1 when it fails); otherwise a failure, with the program's last message line or
// how it ended.
Result<CaptureEnd> judge_capture_end(std::string_view program, const ProgramEnd& end);

}  // namespace quillo::gtk
