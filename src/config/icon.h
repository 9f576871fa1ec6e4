#pragma once
// The default window icon (also the tray's): icons/32x32.png, decoded when the executable is built.

#include <cstdint>
#include <span>

namespace quillo::config {

inline constexpr int default_window_icon_size = 32;  // width and height in pixels

// 32 x 32 RGBA pixels, row by row from the top, not premultiplied.
std::span<const uint8_t> default_window_icon();

}  // namespace quillo::config
