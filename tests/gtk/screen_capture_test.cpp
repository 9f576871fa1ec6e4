#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>

#include "platform/gtk/glib_handles.h"
#include "platform/gtk/pixbuf_image_tool.h"
#include "platform/gtk/x11_screen_capture.h"

namespace quillo::gtk {
namespace {

class ImageFiles : public ::testing::Test {
 protected:
  ImageFiles() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quillo-image-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
  }
  ~ImageFiles() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // A real picture of the given size in `format` ("jpeg" or "png").
  std::filesystem::path picture(int width, int height, const char* format) {
    auto pixels = adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height));
    gdk_pixbuf_fill(pixels.get(), 0x3366ccff);
    const auto path = dir_ / (std::to_string(width) + "x" + std::to_string(height) + "." + format);
    EXPECT_TRUE(gdk_pixbuf_save(pixels.get(), path.c_str(), format, nullptr, nullptr));
    return path;
  }
  std::filesystem::path file(std::string_view name, std::string_view content) {
    const auto path = dir_ / name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  static std::string bytes_of(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::filesystem::path dir_;
  PixbufImageTool tool_;
};

TEST_F(ImageFiles, ProbesTheSizeOfRealPictures) {
  for (const char* format : {"jpeg", "png"}) {
    const auto size = tool_.probe_size(picture(1601, 33, format));
    ASSERT_TRUE(size) << format;
    EXPECT_EQ(size->width, 1601u);
    EXPECT_EQ(size->height, 33u);
  }
  EXPECT_FALSE(tool_.probe_size(file("text.jpg", "not a picture")));
  EXPECT_FALSE(tool_.probe_size(dir_ / "missing.jpg"));
}

TEST_F(ImageFiles, ReencodesAsJpegInPlaceScaledWhenAsked) {
  struct Case {
    int width, height;
    const char* format;
    std::optional<ImageSize> scale_to;
    ImageSize written;
  };
  const Case cases[] = {
      {1601, 900, "jpeg", ImageSize{1600, 899}, {1600, 899}},
      {40, 20, "png", std::nullopt, {40, 20}},
      {20, 40, "jpeg", std::nullopt, {20, 40}},
  };
  for (const Case& c : cases) {
    const auto path = picture(c.width, c.height, c.format);
    ASSERT_TRUE(tool_.reencode_jpeg(path, c.scale_to, 70).ok()) << c.width;
    const auto size = tool_.probe_size(path);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, c.written.width);
    EXPECT_EQ(size->height, c.written.height);
    const std::string bytes = bytes_of(path);
    EXPECT_EQ(bytes.substr(0, 3), "\xff\xd8\xff") << c.format;  // JPEG
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp"));
  }
}

TEST_F(ImageFiles, AFailedReencodeLeavesTheFileAsItWas) {
  const auto path = file("shot.jpg", "not a picture");
  EXPECT_FALSE(tool_.reencode_jpeg(path, ImageSize{10, 10}, 70).ok());
  EXPECT_EQ(bytes_of(path), "not a picture");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);
}

TEST(CaptureProgram, TheExitStatusSaysHowTheCaptureEnded) {
  const auto missing = std::filesystem::temp_directory_path() / "quillo-no-such-program";
  EXPECT_EQ(*X11ScreenCapture("/bin/true").capture_region("/dev/null"), CaptureEnd::success);
  EXPECT_EQ(*X11ScreenCapture("/bin/false").capture_region("/dev/null"), CaptureEnd::unsuccessful);
  EXPECT_FALSE(X11ScreenCapture(missing.string()).capture_region("/dev/null").ok());
}

TEST(CaptureProgram, ArgumentsReachTheProgramUnchangedWithoutAShell) {
  // printf writes its arguments back; a shell would expand "$HOME" and split at the space.
  const auto out = std::filesystem::temp_directory_path() / "quillo-argv-test";
  const auto ran =
      run_and_wait({"/bin/sh", "-c", "printf '%s|' \"$@\" > \"$0\"", out.string(), "a b", "$HOME"});
  ASSERT_TRUE(ran.ok());
  EXPECT_EQ(*ran, 0);
  std::ifstream in(out);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "a b|$HOME|");
  std::filesystem::remove(out);
}

}  // namespace
}  // namespace quillo::gtk
