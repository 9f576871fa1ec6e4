/*
 * Test doubles for screen capture and image re-encoding that record every call in memory and use a
 * small text picture format. One mutex guards the scripted pointer samples, the recorded capture
 * paths, the permission count and the ended and running state, and ScriptedSampler reaches those
 * samples as a friend. capture_region and end_captures work together through one condition
 * variable: a capture runs the test's program outside the lock, and ending waits until every
 * running program has returned.
 */
#include "support/fake_screen_capture.h"

#include <fstream>
#include <iterator>
#include <sstream>

namespace quillo::testing {

// The header is "FAKE", the width, the height and a newline. For example, 3 by 2 gives the 9 bytes
// "FAKE 3 2\n", and a total of 16 appends 7 'x'. A total at or below the header length adds
// nothing.
std::string fake_picture(uint32_t width, uint32_t height, size_t total_bytes) {
  std::string bytes = "FAKE " + std::to_string(width) + " " + std::to_string(height) + "\n";
  if (bytes.size() < total_bytes) bytes.append(total_bytes - bytes.size(), 'x');
  return bytes;
}

class ScriptedSampler final : public PointerSampler {
 public:
  explicit ScriptedSampler(FakeScreenCapture& owner) : owner_(owner) {}
  std::optional<PointerSample> sample() override {
    std::lock_guard lock(owner_.mutex_);
    // Once the script runs out, each call answers a sample at 0,0 with the flag false rather than
    // none, so a failed read only ever comes from the script.
    if (owner_.samples_.empty()) return PointerSample{PhysicalPoint{0, 0}, false};
    auto next = owner_.samples_.front();
    owner_.samples_.pop_front();
    return next;
  }

 private:
  FakeScreenCapture& owner_;
};

void FakeScreenCapture::script_pointer(std::vector<std::optional<PointerSample>> samples) {
  std::lock_guard lock(mutex_);
  // Replaces, rather than extends, any samples still left.
  samples_.assign(samples.begin(), samples.end());
}

size_t FakeScreenCapture::samples_left() const {
  std::lock_guard lock(mutex_);
  return samples_.size();
}

std::vector<std::filesystem::path> FakeScreenCapture::capture_paths() const {
  std::lock_guard lock(mutex_);
  return capture_paths_;
}

int FakeScreenCapture::permission_requests() const {
  std::lock_guard lock(mutex_);
  return permission_requests_;
}

bool FakeScreenCapture::may_record_screen() {
  return permission;
}

void FakeScreenCapture::request_screen_permission() {
  std::lock_guard lock(mutex_);
  ++permission_requests_;
}

void FakeScreenCapture::wait_until_ended() const {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return ended_; });
}

bool FakeScreenCapture::ended() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

Result<CaptureEnd> FakeScreenCapture::capture_region(const std::filesystem::path& path) {
  {
    std::lock_guard lock(mutex_);
    // The path is recorded before the ended check, so cancelled captures are listed too.
    capture_paths_.push_back(path);
    if (ended_) return CaptureEnd::cancelled;
    if (!program) return make_error("no capture program");
    // Counted under the lock so end_captures cannot miss a program about to start. The program
    // then runs unlocked, so it may call wait_until_ended.
    ++running_;
  }
  auto end = program(path);
  std::lock_guard lock(mutex_);
  --running_;
  // Wakes end_captures. For example, a program is blocked in wait_until_ended and end_captures
  // sets ended_; the program returns, running_ drops from 1 to 0, and the capture is reported as
  // cancelled.
  changed_.notify_all();
  if (ended_) return CaptureEnd::cancelled;
  return end;
}

void FakeScreenCapture::end_captures() {
  std::unique_lock lock(mutex_);
  ended_ = true;
  changed_.notify_all();
  // Notifies first so that programs waiting in wait_until_ended can return; the wait releases the
  // mutex meanwhile.
  changed_.wait(lock, [this] { return running_ == 0; });
}

std::unique_ptr<PointerSampler> FakeScreenCapture::open_pointer_sampler() {
  return std::make_unique<ScriptedSampler>(*this);
}

std::vector<FakeImageTool::Reencode> FakeImageTool::reencodes() const {
  std::lock_guard lock(mutex_);
  return reencodes_;
}

std::optional<ImageSize> FakeImageTool::probe_size(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  ImageSize size;
  // Reads whitespace-separated tokens, so only the header is parsed. A missing file or another
  // first word gives none.
  if (!(in >> magic >> size.width >> size.height) || magic != "FAKE") return std::nullopt;
  return size;
}

Result<void> FakeImageTool::reencode_jpeg(const std::filesystem::path& path, std::optional<ImageSize> size,
                                          int quality) {
  {
    std::lock_guard lock(mutex_);
    // Recorded before any check, so failing calls appear in reencodes too.
    reencodes_.push_back(Reencode{size, quality});
  }
  const auto probed = probe_size(path);
  if (reencode_fails || !probed) return make_error("cannot re-encode");
  // A requested size wins over the probed one. The rewrite truncates the file, so any padding is
  // dropped.
  const ImageSize written = size.value_or(*probed);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << fake_picture(written.width, written.height);
  return {};
}

}  // namespace quillo::testing
