#pragma once
// Sizes every captured picture and recording keeps to.

#include <cstddef>
#include <cstdint>

namespace quillo {

inline constexpr size_t kMaxCaptureBytes = 6291456;  // 6 MiB, included
inline constexpr uint32_t kLongestImageSide = 1600;
inline constexpr int kImageJpegQuality = 70;

inline bool capture_size_allowed(size_t bytes) {
  return bytes >= 1 && bytes <= kMaxCaptureBytes;
}

}  // namespace quillo
