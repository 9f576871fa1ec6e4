#pragma once
// The steps of a screenshot, from the permission to the stored record.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "app/app.h"
#include "platform/image_tool.h"

namespace quillo {

// Main thread, when the screen may not be recorded: asks for it and shows the bar with the problem.
void request_screen_permission(App& app);
// Body of a screenshot's own thread: capture, shrink, store, toast, send.
void capture_screenshot_thread(App& app);
// Body of the pointer-watcher thread: samples every 16 ms until `stop`; gives the midpoint of the first and
// the last positions seen with the left button down, none when it never was.
std::optional<PhysicalPoint> watch_selection_drag(App& app, const std::atomic<bool>& stop);
// The interactive capture in a private directory, shrunk and re-encoded; none when nothing usable came of it
// (a failed capture says why on the standard error stream) or no screenshot was started.
std::optional<std::vector<uint8_t>> capture_screen_image(App& app);
// Shrinks (when large) and re-encodes the picture at `path`; failures leave it as it is.
void fit_and_reencode(ImageTool& tool, const std::filesystem::path& path);
// The size a picture is scaled to: longer side 1600 when it is 1601 or more, proportions kept; none to keep
// it.
std::optional<ImageSize> scaled_image_size(ImageSize size);
// The file's bytes when it holds 1 to 6291456 of them; none otherwise or when it cannot be read.
std::optional<std::vector<uint8_t>> read_capture_file(const std::filesystem::path& path);

}  // namespace quillo
