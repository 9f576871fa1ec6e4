/*
 * Drives whole screenshots through a fake platform whose scripted capture program writes a file.
 * The tests check the stored image note, its re-encode and scaling, the toast and its position,
 * the size limits, failure logging and the removal of temporary directories. The fixture points
 * TMPDIR at a directory of its own, so every capture directory can be seen and checked empty
 * afterwards. screenshot() starts one capture and then steps the fake clock until every helper
 * thread has ended. Tests whose program runs alongside the test thread coordinate by spinning on
 * atomics or on the fake's sample queue.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <thread>

#include "capture/capture.h"
#include "capture/screenshot.h"
#include "outbox_test_fixture.h"
#include "panel/placement.h"

namespace quillo::testing {
namespace {

using namespace std::chrono_literals;

// A capture program that writes `bytes` and ends with `end`.
auto writes(std::string bytes, CaptureEnd end = CaptureEnd::success) {
  // The returned lambda owns its copy of bytes, so it stays valid after writes returns and across
  // repeated captures.
  return [bytes = std::move(bytes), end](const std::filesystem::path& path) -> Result<CaptureEnd> {
    write_file(path, bytes);
    return end;
  };
}

class ScreenshotTest : public CaptureTest {
 protected:
  void SetUp() override {
    CaptureTest::SetUp();
    std::filesystem::create_directory(temp_root());
    // The previous TMPDIR is kept so TearDown can restore it, or unset it if there was none; the
    // flag 1 overwrites any current value.
    if (const char* old = ::getenv("TMPDIR")) old_tmpdir = old;
    ::setenv("TMPDIR", temp_root().c_str(), 1);
    // One 1920x1080 monitor at the origin, with the pointer inside it, gives the toast a screen to
    // be placed on.
    platform.monitors = {{0, 0, 1920, 1080, 1}};
    platform.pointer = PhysicalPoint{10, 10};
    set_page_ready(true);
  }
  void TearDown() override {
    CaptureTest::TearDown();
    if (old_tmpdir)
      ::setenv("TMPDIR", old_tmpdir->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }

  std::filesystem::path temp_root() const { return dir.path() / "tmp"; }
  bool temp_root_empty() const { return std::filesystem::is_empty(temp_root()); }
  // Also true when the files directory was never created, as happens when nothing was stored.
  bool no_payload_files() const {
    return !std::filesystem::exists(files_dir()) || std::filesystem::is_empty(files_dir());
  }

  // Runs one screenshot to its end, moving the clock for the pointer watcher and the toast's timers.
  void screenshot() {
    start_screenshot(app);
    screenshot_threads_finish();
  }
  void screenshot_threads_finish() {
    // Each pass moves the fake clock 16 ms, lets helper threads run, then runs queued work. The
    // drain after the loop runs whatever the last helper queued as it ended.
    while (helpers_running() > 0) {
      platform.advance(16ms);
      std::this_thread::yield();
      platform.drain();
    }
    platform.drain();
  }

  std::optional<WindowPosition> toast_position() {
    // Helper threads may change the windows, so this read holds the fake's mutex.
    std::lock_guard lock(platform.mutex);
    return platform.windows.at("toast").position;
  }

  std::optional<std::string> old_tmpdir;
};

TEST_F(ScreenshotTest, StoresTheCapturedPictureAsAnImageNoteAndSendsIt) {
  platform.capture.program = writes(fake_picture(800, 600));
  screenshot();
  ASSERT_EQ(records().size(), 1u);
  EXPECT_EQ(records()[0].kind, "image");
  EXPECT_EQ(records()[0].mime, "image/jpeg");
  EXPECT_EQ(records()[0].text, "");
  // The stored bytes equal the fake picture of the same size, since 800x600 needs no scaling.
  EXPECT_EQ(read_file(files_dir() / *records()[0].file), fake_picture(800, 600));
  ASSERT_EQ(platform.images.reencodes().size(), 1u);
  EXPECT_EQ(platform.images.reencodes()[0].quality, 70);
  EXPECT_EQ(emitted("toast").size(), 1u);
  ASSERT_EQ(scripts().size(), 1u);
  EXPECT_NE(scripts()[0].script.find("capture_image"), std::string::npos);
  // Every temporary capture directory is gone once the screenshot ends.
  EXPECT_TRUE(temp_root_empty());
  // The capture wrote into a private directory of its own under the temporary directory.
  const auto written = platform.capture.capture_paths().at(0);
  // The capture path's grandparent is the temp root, so each capture gets its own directory one
  // level below it.
  EXPECT_EQ(written.parent_path().parent_path(), temp_root());
}

TEST_F(ScreenshotTest, ACancelledOrFailedCaptureStoresAndShowsNothing) {
  struct Case {
    const char* name;
    std::function<Result<CaptureEnd>(const std::filesystem::path&)> program;
  };
  // Every case must end with no record, no toast, a hidden bar and an empty temp root. Stderr is
  // captured around each run so the failure lines stay out of the test output.
  const Case cases[] = {
      {"cancelled, no file",
       [](const std::filesystem::path&) -> Result<CaptureEnd> { return CaptureEnd::cancelled; }},
      {"cancelled after writing", writes(fake_picture(10, 10), CaptureEnd::cancelled)},
      {"failed after writing",
       [](const std::filesystem::path& path) -> Result<CaptureEnd> {
         write_file(path, fake_picture(10, 10));
         return make_error("Failed to take screenshot.");
       }},
      {"success without a file",
       [](const std::filesystem::path&) -> Result<CaptureEnd> { return CaptureEnd::success; }},
      {"cannot be started", nullptr},
  };
  for (const Case& c : cases) {
    platform.capture.program = c.program;
    ::testing::internal::CaptureStderr();
    screenshot();
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(records().empty()) << c.name;
    EXPECT_TRUE(emitted("toast").empty()) << c.name;
    EXPECT_FALSE(platform.windows.at("bar").visible) << c.name;
    EXPECT_TRUE(temp_root_empty()) << c.name;
  }
  // No case re-encodes anything, not even those whose program wrote a file.
  EXPECT_TRUE(platform.images.reencodes().empty());
}

TEST_F(ScreenshotTest, ALargePictureIsScaledToSixteenHundredOnItsLongerSide) {
  struct Case {
    ImageSize captured;
    std::optional<ImageSize> scaled;
  };
  // A picture whose longer side is at most 1600 keeps its size (nullopt). A larger one is scaled
  // so that side is 1600 and the other side shrinks in proportion. For example, 3840x2160 gives
  // 900 = 2160*1600/3840, 1601x900 gives 899, and 5000x1 keeps a height of 1.
  const Case cases[] = {
      {{1600, 900}, std::nullopt},          {{900, 1600}, std::nullopt},
      {{1601, 900}, ImageSize{1600, 899}},  {{900, 1601}, ImageSize{899, 1600}},
      {{3840, 2160}, ImageSize{1600, 900}}, {{5000, 1}, ImageSize{1600, 1}},
  };
  for (const Case& c : cases) {
    const auto scaled = scaled_image_size(c.captured);
    ASSERT_EQ(scaled.has_value(), c.scaled.has_value()) << c.captured.width << "x" << c.captured.height;
    if (scaled) {
      EXPECT_EQ(scaled->width, c.scaled->width);
      EXPECT_EQ(scaled->height, c.scaled->height);
    }
  }
  // A real capture of 3840x2160 is then stored as the 1600x900 picture.
  platform.capture.program = writes(fake_picture(3840, 2160));
  screenshot();
  ASSERT_EQ(records().size(), 1u);
  EXPECT_EQ(read_file(files_dir() / *records()[0].file), fake_picture(1600, 900));
}

TEST_F(ScreenshotTest, AnUnreadablePictureIsNotScaledAndAFailedReencodeKeepsTheCapture) {
  // Not a picture the tool can read: no scaling, the re-encode fails, the capture is stored as written.
  platform.capture.program = writes("not a picture");
  screenshot();
  ASSERT_EQ(platform.images.reencodes().size(), 1u);
  // The re-encode is given no target size, because the bytes could not be read as a picture.
  EXPECT_FALSE(platform.images.reencodes()[0].size.has_value());
  ASSERT_EQ(records().size(), 1u);
  EXPECT_EQ(read_file(files_dir() / *records()[0].file), "not a picture");
}

TEST_F(ScreenshotTest, KeepsPicturesOfOneByteToSixMebibytes) {
  // 6291456 is 6*1024*1024. An empty file and a file one byte over the limit store nothing, while
  // both ends of the range are stored at their written size.
  const std::pair<size_t, bool> cases[] = {{0, false}, {1, true}, {6291456, true}, {6291457, false}};
  for (const auto& [size, kept] : cases) {
    // These bytes are no picture, so the re-encode fails and the stored file keeps exactly the
    // written size.
    platform.capture.program = writes(std::string(size, 'j'));
    const size_t before = records().size();
    screenshot();
    EXPECT_EQ(records().size(), before + (kept ? 1 : 0)) << size;
    if (kept) {
      EXPECT_EQ(std::filesystem::file_size(files_dir() / *records().back().file), size);
    }
    EXPECT_TRUE(temp_root_empty()) << size;
  }
}

TEST_F(ScreenshotTest, TheToastAppearsWhereTheUserDragged) {
  const auto down = [](double x, double y) { return PointerSample{PhysicalPoint{x, y}, true}; };
  const auto up = [](double x, double y) { return PointerSample{PhysicalPoint{x, y}, false}; };
  struct Case {
    const char* name;
    std::vector<std::optional<PointerSample>> samples;
    std::optional<PhysicalPoint> centre;  // none: the standard spot
  };
  // Only pressed samples place the toast. The click centres it on 300,400. In the drag, the
  // pressed samples run from (100,200) to (500,600), whose midpoint is (300,400); the released
  // sample at (520,620) and the empty sample do not move it. With no press, the toast goes to the
  // bar's spot on the first monitor.
  const Case cases[] = {
      {"never pressed", {up(100, 100), up(900, 700)}, std::nullopt},
      {"a click", {up(50, 50), down(300, 400), up(300, 400)}, PhysicalPoint{300, 400}},
      {"a drag",
       {down(100, 200), down(300, 300), std::nullopt, down(500, 600), up(520, 620)},
       PhysicalPoint{300, 400}},
  };
  for (const Case& c : cases) {
    platform.capture.script_pointer(c.samples);
    // The program spins until the fake has handed out every pointer sample, so the watcher sees
    // the whole drag before the capture ends.
    platform.capture.program = [this](const std::filesystem::path& path) -> Result<CaptureEnd> {
      // The user is dragging while the program runs.
      while (platform.capture.samples_left() > 0)
        std::this_thread::yield();
      write_file(path, fake_picture(10, 10));
      return CaptureEnd::success;
    };
    const size_t before = emitted("toast").size();
    screenshot();
    ASSERT_EQ(emitted("toast").size(), before + 1) << c.name;
    const WindowPosition expected = c.centre ? centred_on(*c.centre, 1) : bar_spot(platform.monitors[0]);
    ASSERT_TRUE(toast_position()) << c.name;
    EXPECT_EQ(toast_position()->x, expected.x) << c.name;
    EXPECT_EQ(toast_position()->y, expected.y) << c.name;
  }
}

TEST_F(ScreenshotTest, AFullOutboxDropsThePictureAfterCapturingIt) {
  // Fifty text notes fill the outbox. The capture still runs once, but its picture is neither
  // stored nor left on disk.
  for (int i = 0; i < 50; ++i)
    append_text("n" + std::to_string(i));
  platform.capture.program = writes(fake_picture(10, 10));
  screenshot();
  EXPECT_EQ(records().size(), 50u);
  EXPECT_EQ(platform.capture.capture_paths().size(), 1u);
  EXPECT_TRUE(emitted("toast").empty());
  EXPECT_TRUE(temp_root_empty());
  EXPECT_TRUE(no_payload_files());
}

TEST_F(ScreenshotTest, AnOutboxThatCannotBeSavedKeepsNoRecord) {
  std::filesystem::create_directory(dir.path() / "outbox.json.tmp");  // the save cannot write its file
  platform.capture.program = writes(fake_picture(10, 10));
  screenshot();
  EXPECT_TRUE(records().empty());
  EXPECT_TRUE(emitted("toast").empty());
  EXPECT_TRUE(no_payload_files());
}

TEST_F(ScreenshotTest, TwoScreenshotsAtOnceEachKeepTheirOwnFile) {
  std::atomic<int> started{0};
  // Each run takes an index from started and spins until both runs have begun, so the two captures
  // overlap. The heights 11 and 12 tell their files apart.
  platform.capture.program = [&](const std::filesystem::path& path) -> Result<CaptureEnd> {
    const int index = ++started;
    while (started.load() < 2)
      std::this_thread::yield();
    write_file(path, fake_picture(10, 10 + static_cast<uint32_t>(index)));
    return CaptureEnd::success;
  };
  start_screenshot(app);
  screenshot();
  ASSERT_EQ(records().size(), 2u);
  const auto paths = platform.capture.capture_paths();
  ASSERT_EQ(paths.size(), 2u);
  // The two captures wrote into different directories.
  EXPECT_NE(paths[0].parent_path(), paths[1].parent_path());
  std::set<std::string> stored;
  for (const Quil& quil : records())
    stored.insert(read_file(files_dir() / *quil.file));
  EXPECT_EQ(stored, (std::set<std::string>{fake_picture(10, 11), fake_picture(10, 12)}));
  EXPECT_TRUE(temp_root_empty());
}

TEST_F(ScreenshotTest, WithoutScreenPermissionTheBarShowsTheProblemAndNothingIsCaptured) {
  // Without screen permission, the app asks for it once and reports screen_permission to the bar
  // instead of capturing.
  platform.capture.permission = false;
  show_bar(app);
  platform.capture.program = writes(fake_picture(10, 10));
  screenshot();
  EXPECT_TRUE(platform.capture.capture_paths().empty());
  EXPECT_EQ(platform.capture.permission_requests(), 1);
  const auto problems = emitted("problem");
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].payload, (Json{{"reason", "screen_permission"}}));
  EXPECT_TRUE(platform.windows.at("bar").visible);
  // Hidden first, shown again after the problem.
  const auto all = calls();
  // The bar was hidden for the capture and was later shown and focused again; the show is searched
  // for only after the hide.
  const auto hidden = std::find(all.begin(), all.end(), "hide_window bar");
  ASSERT_NE(hidden, all.end());
  EXPECT_NE(std::find(hidden, all.end(), "show_and_focus_panel bar"), all.end());
}

TEST_F(ScreenshotTest, AFailedCaptureSaysWhyInOneShortLineAndACancelSaysNothing) {
  struct Case {
    const char* name;
    std::function<Result<CaptureEnd>(const std::filesystem::path&)> program;
    std::string logged;
  };
  // Builds a program that fails with the given message.
  const auto fails = [](std::string why) {
    return [why](const std::filesystem::path&) -> Result<CaptureEnd> { return make_error(why); };
  };
  // Only a failure logs, as one line made of a fixed prefix and the message. In the hostile case,
  // the newline, the carriage return, the escape byte and each of the two non-ASCII bytes become
  // ?, while the printable [2K stays. A 300-byte message is cut to 200 bytes.
  const Case cases[] = {
      {"cancelled", [](const std::filesystem::path&) -> Result<CaptureEnd> { return CaptureEnd::cancelled; },
       ""},
      {"succeeded", writes(fake_picture(10, 10)), ""},
      {"failed", fails("Failed to grab the keyboard"),
       "[quillo] screenshot failed: Failed to grab the keyboard\n"},
      {"cannot be started", nullptr, "[quillo] screenshot failed: no capture program\n"},
      // Line breaks, terminal escapes and other bytes never reach our output as they are.
      {"a hostile message", fails("one\nforged line\r\x1b[2Kcaf\xc3\xa9"),
       "[quillo] screenshot failed: one?forged line??[2Kcaf??\n"},
      {"a long message", fails(std::string(300, 'w')),
       "[quillo] screenshot failed: " + std::string(200, 'w') + "\n"},
  };
  for (const Case& c : cases) {
    platform.capture.program = c.program;
    ::testing::internal::CaptureStderr();
    screenshot();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.logged) << c.name;
  }
}

// Waits for `done`, with a bound far beyond any machine's need; fails naming what did not happen.
template <class Probe>
void wait_for(Probe done, const char* what) {
  // An ASSERT failure here returns only from wait_for; the calling test records the failure and
  // carries on.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!done()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << what << " did not happen";
    std::this_thread::yield();
  }
}

TEST_F(ScreenshotTest, TheWayOutDuringASelectionEndsItAndRemovesItsDirectory) {
  std::atomic<bool> selecting{false};
  // The program writes its file, signals that the selection has begun, then blocks until the fake
  // is told that capturing has ended.
  platform.capture.program = [&](const std::filesystem::path& path) -> Result<CaptureEnd> {
    write_file(path, fake_picture(10, 10));
    selecting = true;
    // The user is still dragging when Quillo ends.
    platform.capture.wait_until_ended();
    return CaptureEnd::success;
  };
  start_screenshot(app);
  wait_for([&] { return selecting.load(); }, "the selection starting");
  // While the capture runs, its directory exists under the temp root.
  ASSERT_FALSE(temp_root_empty());

  // Ending screenshots stops the running capture and removes its directory at once, before the
  // capture thread returns.
  end_screenshots(app);
  EXPECT_TRUE(platform.capture.ended());
  EXPECT_TRUE(temp_root_empty())
      << "removed before the process ends, while the screenshot's thread still runs";

  // The screenshot's thread ends without storing anything.
  screenshot_threads_finish();
  EXPECT_TRUE(records().empty());
  EXPECT_TRUE(emitted("toast").empty());
  EXPECT_TRUE(temp_root_empty());
}

TEST_F(ScreenshotTest, NoScreenshotStartsOnceTheWayOutHasBegun) {
  // Once ending has begun, a new screenshot starts no capture, stores nothing and creates no
  // directory.
  end_screenshots(app);
  platform.capture.program = writes(fake_picture(10, 10));
  screenshot();
  EXPECT_TRUE(platform.capture.capture_paths().empty());
  EXPECT_TRUE(records().empty());
  EXPECT_TRUE(temp_root_empty());
}

}  // namespace
}  // namespace quillo::testing
