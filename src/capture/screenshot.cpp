/*
 * Takes a screenshot from start to finish. start_screenshot hides the bar and either asks for
 * screen permission on the main thread or starts a helper thread running
 * capture_screenshot_thread. That thread runs a pointer watcher beside the interactive capture, so
 * the midpoint of the user's drag can place the toast. The picture is written into a fresh private
 * directory from app.capture_dirs, shrunk, re-encoded as JPEG, read back under the size limit,
 * stored in the outbox and sent. end_screenshots and remove_left_over_screenshots remove the
 * directories of this run and of earlier runs.
 */
#include "capture/screenshot.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <system_error>
#include <thread>

#include "app/windows.h"
#include "bar/bar.h"
#include "capture/capture.h"
#include "capture/capture_limits.h"
#include "capture/left_over_dirs.h"
#include "capture/private_temp_dir.h"
#include "capture/store_capture.h"
#include "outbox/outbox.h"
#include "panel/helper_threads.h"
#include "platform/screen_capture.h"
#include "toast/toast.h"
#include "tray/tray.h"

namespace quillo {
namespace {

constexpr std::chrono::milliseconds kPointerInterval{16};
constexpr std::string_view kCaptureDirPrefix = "quillo-shot-";
constexpr size_t kMaxReportedChars = 200;

// One line of printable ASCII, at most kMaxReportedChars long: a program's words never break or forge a
// line of ours.
std::string log_safe(std::string_view text) {
  std::string line;
  // Every byte outside 0x20..0x7e, newlines included, becomes '?', so "a\nb" is logged as "a?b".
  for (const char c : text.substr(0, kMaxReportedChars))
    line += c >= 0x20 && c < 0x7f ? c : '?';
  return line;
}

}  // namespace

void start_screenshot(App& app) {
  hide_bar(app);
  // Without permission nothing is captured; the request is posted to the main thread instead.
  if (!app.platform.screen_capture().may_record_screen()) {
    app.platform.run_on_main_thread([&app] { request_screen_permission(app); });
    return;
  }
  if (!app.helper_threads) app.helper_threads = std::make_shared<HelperThreads>();
  // Both are made before the thread starts, because capture_screen_image answers none without
  // capture_dirs.
  if (!app.capture_dirs) app.capture_dirs = std::make_shared<LiveTempDirs>();
  (void)spawn_helper_thread(app.helper_threads, [&app] { capture_screenshot_thread(app); });
}

void request_screen_permission(App& app) {
  app.platform.screen_capture().request_screen_permission();
  if (app.platform.window_exists(kBarWindow))
    (void)app.platform.emit("problem", Json{{"reason", "screen_permission"}});
  show_bar(app);
}

void capture_screenshot_thread(App& app) {
  std::atomic<bool> stop{false};
  std::optional<PhysicalPoint> drag_point;
  std::thread watcher;
  try {
    // The watcher writes drag_point, which is read only after join, so no lock is needed.
    watcher = std::thread([&app, &stop, &drag_point] { drag_point = watch_selection_drag(app, stop); });
  } catch (const std::system_error&) {
    // Without a watcher the toast takes its standard spot.
  }
  // The capture runs while the watcher samples. Setting stop afterwards ends the watcher's loop,
  // and join makes drag_point readable.
  auto image = capture_screen_image(app);
  stop.exchange(true);
  if (watcher.joinable()) watcher.join();
  if (!image) return;
  // When the store fails, there is no tray refresh, toast or send.
  if (!store_capture(app, "image", *image, "image/jpeg")) return;
  refresh_tray_status(app);
  show_toast(app, drag_point ? ToastPlacement{ToastPlacement::Tag::point, drag_point->x, drag_point->y}
                             : ToastPlacement{ToastPlacement::Tag::standard});
  send_next_outbox_record(app);
}

std::optional<PhysicalPoint> watch_selection_drag(App& app, const std::atomic<bool>& stop) {
  // When stop is already set, no sampler is opened.
  if (stop.load()) return std::nullopt;
  const auto sampler = app.platform.screen_capture().open_pointer_sampler();
  std::optional<PhysicalPoint> first;
  std::optional<PhysicalPoint> last;
  while (true) {
    // Samples with the button up are ignored. Without a sampler, the loop still sleeps and waits
    // for stop.
    if (const auto sample = sampler ? sampler->sample() : std::nullopt; sample && sample->left_button_down) {
      if (!first) first = sample->position;
      last = sample->position;
    }
    app.platform.sleep_for(kPointerInterval);
    if (stop.load()) break;
  }
  if (!first) return std::nullopt;
  // The first and last positions are averaged: (100,200) and (300,400) give (200,300).
  return PhysicalPoint{(first->x + last->x) * 0.5, (first->y + last->y) * 0.5};
}

void end_screenshots(App& app) {
  // The program first: it could still write into its directory.
  app.platform.screen_capture().end_captures();
  // This is made even when no screenshot ran, so that closing it refuses any later create.
  if (!app.capture_dirs) app.capture_dirs = std::make_shared<LiveTempDirs>();
  app.capture_dirs->remove_all_and_close();
}

void remove_left_over_screenshots() {
  remove_left_over_dirs(user_temp_root(), kCaptureDirPrefix, ::geteuid());
}

std::optional<std::vector<uint8_t>> capture_screen_image(App& app) {
  // Each capture has a fresh private directory: no other user can plant a link where the picture is
  // written, and two captures never touch each other's file.
  if (!app.capture_dirs) return std::nullopt;
  const auto dir = app.capture_dirs->create(kCaptureDirPrefix);
  if (!dir) return std::nullopt;
  const auto path = dir->path() / "shot.jpg";
  const auto end = app.platform.screen_capture().capture_region(path);
  if (!end) {
    std::cerr << "[quillo] screenshot failed: " << log_safe(end.error()) << '\n';
    return std::nullopt;
  }
  // A capture that ended other than in success, such as a cancel, gives none without a log line.
  if (*end != CaptureEnd::success) return std::nullopt;
  std::error_code error;
  // When the capture wrote no file, there is nothing to read.
  if (!std::filesystem::exists(path, error)) return std::nullopt;
  fit_and_reencode(app.platform.image_tool(), path);
  auto bytes = read_capture_file(path);
  // The file is removed after reading. The directory goes when `dir` is destroyed on return, which
  // releases it through LiveTempDirs.
  std::filesystem::remove(path, error);
  return bytes;
}

void fit_and_reencode(ImageTool& tool, const std::filesystem::path& path) {
  // When the size cannot be probed, the picture is re-encoded at quality 70 without resizing.
  const auto size = tool.probe_size(path);
  (void)tool.reencode_jpeg(path, size ? scaled_image_size(*size) : std::nullopt, kImageJpegQuality);
}

std::optional<ImageSize> scaled_image_size(ImageSize size) {
  const uint32_t longer = std::max(size.width, size.height);
  if (longer <= kLongestImageSide) return std::nullopt;
  const auto shrink = [longer](uint32_t side) {
    // For example, 3200x1800 becomes 1600x900. A 4000x1 picture rounds its short side to 0, and
    // max lifts it to 1.
    const double scaled = std::round(static_cast<double>(side) * kLongestImageSide / longer);
    return std::max<uint32_t>(1, static_cast<uint32_t>(scaled));
  };
  return ImageSize{shrink(size.width), shrink(size.height)};
}

std::optional<std::vector<uint8_t>> read_capture_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // One byte past the limit is enough to know the file is too large.
  std::vector<uint8_t> bytes(kMaxCaptureBytes + 1);
  // A short read sets eof and fail but not bad, so only bad counts as an error. gcount gives the
  // bytes actually read: 6291456 bytes pass, while 6291457 are refused.
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (in.bad()) return std::nullopt;
  bytes.resize(static_cast<size_t>(in.gcount()));
  // An empty file is refused as well.
  if (!capture_size_allowed(bytes.size())) return std::nullopt;
  return bytes;
}

}  // namespace quillo
