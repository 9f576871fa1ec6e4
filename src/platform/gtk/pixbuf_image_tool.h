#pragma once
// The image tool on GdkPixbuf: in process, no helper program.

#include "platform/image_tool.h"

namespace quillo::gtk {

class PixbufImageTool final : public ImageTool {
 public:
  std::optional<ImageSize> probe_size(const std::filesystem::path& path) override;
  Result<void> reencode_jpeg(const std::filesystem::path& path, std::optional<ImageSize> size,
                             int quality) override;
};

}  // namespace quillo::gtk
