// Build-time generator: decodes a square PNG to RGBA and writes it out as the C++ source of
// quillo::config::default_window_icon().
//
//   quillo_embed_icon INPUT.png SIZE OUTPUT.cpp

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct ImageFree {
  void operator()(png_image* image) const { png_image_free(image); }
};

int fail(const std::string& message) {
  std::fprintf(stderr, "quillo_embed_icon: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return fail("usage: quillo_embed_icon INPUT.png SIZE OUTPUT.cpp");
  const std::string input = argv[1];
  const unsigned size = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
  const std::string output = argv[3];

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, input.c_str())) return fail(input + ": " + image.message);
  std::unique_ptr<png_image, ImageFree> guard(&image);
  if (image.width != size || image.height != size)
    return fail(input + ": expected " + std::to_string(size) + "x" + std::to_string(size) + ", found " +
                std::to_string(image.width) + "x" + std::to_string(image.height));
  // 8-bit RGBA output of the simplified API is sRGB and not premultiplied.
  image.format = PNG_FORMAT_RGBA;
  std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
    return fail(input + ": " + image.message);

  std::ostringstream out;
  out << "// Generated from " << input << " when the executable is built; do not edit.\n"
      << "#include \"config/icon.h\"\n\n"
      << "namespace quillo::config {\n"
      << "namespace {\n\n"
      << "constexpr uint8_t kPixels[" << pixels.size() << "] = {";
  for (size_t i = 0; i < pixels.size(); ++i) {
    out << (i % 16 == 0 ? "\n    " : " ") << static_cast<unsigned>(pixels[i]) << ",";
  }
  out << "\n};\n"
      << "static_assert(sizeof(kPixels) == default_window_icon_size * default_window_icon_size * 4);\n\n"
      << "}  // namespace\n\n"
      << "std::span<const uint8_t> default_window_icon() { return kPixels; }\n\n"
      << "}  // namespace quillo::config\n";

  std::ofstream file(output, std::ios::binary | std::ios::trunc);
  file << out.str();
  file.close();
  if (!file) return fail(output + ": could not write");
  return 0;
}
