#pragma once
// Reading and rewriting image files in place.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "support/result.h"

namespace quillo {

struct ImageSize {
  uint32_t width = 0;
  uint32_t height = 0;
};

class ImageTool {
 public:
  virtual ~ImageTool() = default;
  // The pixel size of the image at `path`; none when it cannot be read.
  virtual std::optional<ImageSize> probe_size(const std::filesystem::path& path) = 0;
  // Rewrites the file as JPEG of `quality` (0-100), first scaled to `size` when one is given. On failure the
  // file is left as it was.
  virtual Result<void> reencode_jpeg(const std::filesystem::path& path, std::optional<ImageSize> size,
                                     int quality) = 0;
};

}  // namespace quillo
