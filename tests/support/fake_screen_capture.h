#pragma once
// In-memory screen capture and image tool for tests: a capture "program" the test supplies, a scripted
// pointer, and a picture format of its own ("FAKE WIDTH HEIGHT\n" then any bytes).

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/image_tool.h"
#include "platform/screen_capture.h"

namespace quillo::testing {

// The bytes of a fake picture of the given size, padded with 'x' to `total_bytes` when that is larger.
std::string fake_picture(uint32_t width, uint32_t height, size_t total_bytes = 0);

class FakeScreenCapture final : public ScreenCapture {
 public:
  // Stands in for the capture program: writes (or not) the picture at the path, answers how it ended.
  // Not set: the program cannot be started. Runs on the screenshot's thread.
  std::function<Result<CaptureEnd>(const std::filesystem::path&)> program;
  bool permission = true;

  // Pointer samples handed out one per call, in order; then the pointer rests with the button up. A
  // sample of none is a failed read.
  void script_pointer(std::vector<std::optional<PointerSample>> samples);
  size_t samples_left() const;
  // Where each capture was asked to write, and how often the permission was requested.
  std::vector<std::filesystem::path> capture_paths() const;
  int permission_requests() const;
  // For a program that runs until the way out ends it: returns once `end_captures` was called.
  void wait_until_ended() const;
  bool ended() const;

  bool may_record_screen() override;
  void request_screen_permission() override;
  // Runs `program`; once ended, a capture ends as cancelled, and a later one runs no program.
  Result<CaptureEnd> capture_region(const std::filesystem::path& path) override;
  // Returns once every running program has returned.
  void end_captures() override;
  std::unique_ptr<PointerSampler> open_pointer_sampler() override;

 private:
  friend class ScriptedSampler;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool ended_ = false;
  int running_ = 0;
  std::deque<std::optional<PointerSample>> samples_;
  std::vector<std::filesystem::path> capture_paths_;
  int permission_requests_ = 0;
};

class FakeImageTool final : public ImageTool {
 public:
  struct Reencode {
    std::optional<ImageSize> size;
    int quality = 0;
  };
  bool reencode_fails = false;
  std::vector<Reencode> reencodes() const;

  std::optional<ImageSize> probe_size(const std::filesystem::path& path) override;
  Result<void> reencode_jpeg(const std::filesystem::path& path, std::optional<ImageSize> size,
                             int quality) override;

 private:
  mutable std::mutex mutex_;
  std::vector<Reencode> reencodes_;
};

}  // namespace quillo::testing
