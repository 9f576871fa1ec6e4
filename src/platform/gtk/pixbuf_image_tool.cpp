#include "platform/gtk/pixbuf_image_tool.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>
#include <system_error>

#include "platform/gtk/glib_handles.h"

namespace quillo::gtk {

std::optional<ImageSize> PixbufImageTool::probe_size(const std::filesystem::path& path) {
  int width = 0, height = 0;
  // Reads the header only.
  if (!gdk_pixbuf_get_file_info(path.c_str(), &width, &height) || width <= 0 || height <= 0)
    return std::nullopt;
  return ImageSize{static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
}

Result<void> PixbufImageTool::reencode_jpeg(const std::filesystem::path& path, std::optional<ImageSize> size,
                                            int quality) {
  GError* raw_error = nullptr;
  auto image = adopt(gdk_pixbuf_new_from_file(path.c_str(), &raw_error));
  if (!image) return make_error("unreadable image: " + error_text(GErrorPtr(raw_error).get()));
  if (size) {
    auto scaled = adopt(gdk_pixbuf_scale_simple(image.get(), static_cast<int>(size->width),
                                                static_cast<int>(size->height), GDK_INTERP_BILINEAR));
    if (!scaled) return make_error("the image could not be scaled");
    image = std::move(scaled);
  }
  // Written beside the original and renamed over it, so a failed write leaves the capture as it was.
  const std::filesystem::path temporary = path.string() + ".tmp";
  const std::string quality_text = std::to_string(quality);
  if (!gdk_pixbuf_save(image.get(), temporary.c_str(), "jpeg", &raw_error, "quality", quality_text.c_str(),
                       nullptr)) {
    const GErrorPtr error(raw_error);
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    return make_error("the image could not be written: " + error_text(error.get()));
  }
  std::error_code renamed;
  std::filesystem::rename(temporary, path, renamed);
  if (renamed) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    return make_error("the image could not be replaced: " + renamed.message());
  }
  return {};
}

}  // namespace quillo::gtk
