#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include "platform/gtk/glib_handles.h"
#include "platform/gtk/pixbuf_image_tool.h"
#include "platform/gtk/x11_screen_capture.h"

namespace quillo::gtk {
namespace {

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A test with a fresh directory of its own, removed afterwards.
class InTempDir : public ::testing::Test {
 protected:
  InTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quillo-gtk-test-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
  }
  ~InTempDir() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  std::filesystem::path dir_;
};

class ImageFiles : public InTempDir {
 protected:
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
    const std::string bytes = read_text(path);
    EXPECT_EQ(bytes.substr(0, 3), "\xff\xd8\xff") << c.format;  // JPEG
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp"));
  }
}

TEST_F(ImageFiles, AFailedReencodeLeavesTheFileAsItWas) {
  const auto path = file("shot.jpg", "not a picture");
  EXPECT_FALSE(tool_.reencode_jpeg(path, ImageSize{10, 10}, 70).ok());
  EXPECT_EQ(read_text(path), "not a picture");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);
}

// Stand-ins for the capture program: shell scripts that say what maim says and end as it ends.
class CaptureProgram : public InTempDir {
 protected:
  // An executable script with `body` after the shell line.
  std::string script(std::string_view name, std::string_view body) {
    const auto path = dir_ / name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path.string();
  }

  // Waits for a file the stand-in writes once it runs; its content.
  std::string wait_for_file(const std::filesystem::path& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      std::ifstream in(path);
      std::string text;
      if (in && std::getline(in, text) && !text.empty()) return text;
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << path << " was never written";
        return {};
      }
      std::this_thread::yield();
    }
  }
};

constexpr std::string_view kCompositor =
    "echo 'Failed to detect a compositor, OpenGL hardware-acceleration disabled...' >&2";
constexpr std::string_view kCancel = "echo 'Selection was cancelled by keystroke or right-click.' >&2";

TEST_F(CaptureProgram, ItsStatusAndLastWordsSayHowTheCaptureEndedAndNothingReachesOurOutput) {
  struct Case {
    const char* name;
    std::string body;
    std::optional<CaptureEnd> end;  // none: a failure
    std::string why;                // the failure's words (for a failure)
  };
  const std::string cancel = std::string(kCompositor) + "\n" + std::string(kCancel) + "\nexit 1";
  const Case cases[] = {
      {"success", std::string(kCompositor) + "\necho done\nexit 0", CaptureEnd::success, ""},
      {"cancelled", cancel, CaptureEnd::cancelled, ""},
      {"failed",
       "echo 'Maim encountered an error:' >&2\necho 'Failed to grab the keyboard' >&2\necho >&2\nexit 1",
       std::nullopt, "Failed to grab the keyboard"},
      {"failed without a word", "exit 1", std::nullopt, "ended with status 1"},
      {"the cancel words with another status", std::string(kCancel) + "\nexit 2", std::nullopt,
       "Selection was cancelled by keystroke or right-click."},
      {"killed", "kill -9 $$", std::nullopt, "was ended by signal 9"},
  };
  for (const Case& c : cases) {
    const std::string program = script(std::string("maim, ") + c.name, c.body);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const auto end = X11ScreenCapture(program).capture_region(dir_ / "shot.jpg");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << c.name;
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << c.name;
    ASSERT_EQ(end.ok(), c.end.has_value()) << c.name;
    if (c.end) {
      EXPECT_EQ(*end, *c.end) << c.name;
    } else {
      EXPECT_TRUE(end.error().ends_with(c.why)) << c.name << ": " << end.error();
    }
  }
  const auto missing = dir_ / "no-such-program";
  const auto not_started = X11ScreenCapture(missing.string()).capture_region(dir_ / "shot.jpg");
  ASSERT_FALSE(not_started.ok());
  EXPECT_NE(not_started.error().find("could not be started"), std::string::npos) << not_started.error();
}

TEST_F(CaptureProgram, OnlyTheLastBytesOfItsOutputAreKept) {
  auto child =
      ChildProgram::start({"/bin/sh", "-c",
                           "i=0; while [ $i -lt 2000 ]; do echo 'noise noise noise noise'; i=$((i+1)); done; "
                           "echo 'the last line' >&2; exit 2"});
  ASSERT_TRUE(child.ok()) << child.error();
  const ProgramEnd end = (*child)->wait();
  EXPECT_EQ(end.status, 2);
  EXPECT_LE(end.output.size(), ChildProgram::kKeptOutputBytes);
  EXPECT_TRUE(end.output.ends_with("noise\nthe last line\n"));
  EXPECT_EQ(last_output_line(end.output), "the last line");
}

TEST_F(CaptureProgram, ArgumentsReachTheProgramUnchangedWithoutAShell) {
  // printf writes its arguments back; a shell would expand "$HOME" and split at the space.
  auto child = ChildProgram::start({"/bin/sh", "-c", "printf '%s|' \"$@\"", "sh", "a b", "$HOME"});
  ASSERT_TRUE(child.ok()) << child.error();
  const ProgramEnd end = (*child)->wait();
  EXPECT_EQ(end.status, 0);
  EXPECT_EQ(end.output, "a b|$HOME|");
}

TEST_F(CaptureProgram, TheWayOutEndsARunningCaptureAndStartsNoOther) {
  struct Case {
    const char* name;
    const char* traps;
  };
  // A program that ignores the polite request is killed.
  const Case cases[] = {{"ends when asked", ""}, {"ignores the request", "trap '' TERM INT"}};
  for (const Case& c : cases) {
    const auto pid_file = dir_ / (std::string(c.name) + ".pid");
    const auto ran_file = dir_ / (std::string(c.name) + ".ran");
    const std::string program =
        script(c.name, std::string(c.traps) + "\n[ -e '" + pid_file.string() + "' ] && touch '" +
                           ran_file.string() + "'\necho $$ > '" + pid_file.string() + ".tmp'\nmv '" +
                           pid_file.string() + ".tmp' '" + pid_file.string() + "'\nexec sleep 600");
    X11ScreenCapture capture(program);
    std::optional<Result<CaptureEnd>> end;
    std::thread selecting([&] { end = capture.capture_region(dir_ / "shot.jpg"); });
    const pid_t pid = std::stoi(wait_for_file(pid_file));
    ASSERT_GT(pid, 0) << c.name;

    capture.end_captures();
    // Ended and reaped by the time the way out goes on: nothing of it runs any more.
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid) + "/cmdline") &&
                 read_text("/proc/" + std::to_string(pid) + "/cmdline").find("sleep") != std::string::npos)
        << c.name;
    selecting.join();
    ASSERT_TRUE(end && end->ok()) << c.name;
    EXPECT_EQ(**end, CaptureEnd::cancelled) << c.name;

    const auto later = capture.capture_region(dir_ / "shot.jpg");
    ASSERT_TRUE(later.ok()) << c.name;
    EXPECT_EQ(*later, CaptureEnd::cancelled) << c.name;
    EXPECT_FALSE(std::filesystem::exists(ran_file)) << c.name << ": no program runs after the way out";
  }
}

}  // namespace
}  // namespace quillo::gtk
