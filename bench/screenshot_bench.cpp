// What a screenshot costs after the user lets go of the mouse: for a 3840×2160 capture, the probe, the
// scale to 1600, the JPEG encode and the store in the outbox, each stage timed on its own and the whole.

#include <benchmark/benchmark.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <vector>

#include "capture/capture_limits.h"
#include "capture/screenshot.h"
#include "outbox/outbox.h"
#include "outbox/outbox_store.h"
#include "platform/gtk/glib_handles.h"
#include "platform/gtk/pixbuf_image_tool.h"
#include "support/fake_platform.h"
#include "temp_dir.h"

namespace {

using namespace quillo;
using Clock = std::chrono::steady_clock;

using bench::TempDir;

// A 3840×2160 JPEG of maim's kind (quality 75) with screen-like content: flat areas, gradients and text-like
// noise, so the encoder has realistic work.
std::filesystem::path make_capture(const std::filesystem::path& dir) {
  auto image = gtk::adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 3840, 2160));
  const int stride = gdk_pixbuf_get_rowstride(image.get());
  guchar* pixels = gdk_pixbuf_get_pixels(image.get());
  std::mt19937 random(7);
  for (int y = 0; y < 2160; ++y) {
    for (int x = 0; x < 3840; ++x) {
      guchar* p = pixels + y * stride + x * 3;
      const bool text_line = (y / 24) % 3 == 1 && (x / 640) % 2 == 0;
      const guchar noise = text_line ? static_cast<guchar>(random() % 2 ? 30 : 240) : 245;
      p[0] = static_cast<guchar>(x * 255 / 3840);
      p[1] = text_line ? noise : static_cast<guchar>(y * 255 / 2160);
      p[2] = noise;
    }
  }
  const auto path = dir / "capture.jpg";
  gdk_pixbuf_save(image.get(), path.c_str(), "jpeg", nullptr, "quality", "75", nullptr);
  return path;
}

void report_median(benchmark::State& state, const char* name, std::vector<double> millis) {
  std::sort(millis.begin(), millis.end());
  state.counters[name] = millis[millis.size() / 2];
}

// Stage by stage, the way the image tool does them (decode and scale are one step of the tool, split here).
void BM_ScreenshotStages(benchmark::State& state) {
  TempDir dir;
  const auto original = make_capture(dir.path());
  const auto shot = dir.path() / "shot.jpg";
  const auto out = dir.path() / "out.jpg";
  testing::FakePlatform platform(dir.path());
  Outbox outbox = load_outbox(dir.path() / "outbox.json");
  std::vector<double> probe, decode, scale, encode, store, whole;
  for (auto _ : state) {
    std::filesystem::copy_file(original, shot, std::filesystem::copy_options::overwrite_existing);
    const auto t0 = Clock::now();
    int width = 0, height = 0;
    gdk_pixbuf_get_file_info(shot.c_str(), &width, &height);
    const auto t1 = Clock::now();
    auto image = gtk::adopt(gdk_pixbuf_new_from_file(shot.c_str(), nullptr));
    const auto t2 = Clock::now();
    const auto size = scaled_image_size(ImageSize{uint32_t(width), uint32_t(height)});
    auto scaled = gtk::adopt(
        gdk_pixbuf_scale_simple(image.get(), int(size->width), int(size->height), GDK_INTERP_BILINEAR));
    const auto t3 = Clock::now();
    gdk_pixbuf_save(scaled.get(), out.c_str(), "jpeg", nullptr, "quality", "70", nullptr);
    const auto t4 = Clock::now();
    const auto bytes = read_capture_file(out);
    (void)store_outbox_payload(outbox, platform, "image", *bytes, "image/jpeg");
    const auto t5 = Clock::now();
    const auto ms = [](auto a, auto b) { return std::chrono::duration<double, std::milli>(b - a).count(); };
    probe.push_back(ms(t0, t1));
    decode.push_back(ms(t1, t2));
    scale.push_back(ms(t2, t3));
    encode.push_back(ms(t3, t4));
    store.push_back(ms(t4, t5));
    whole.push_back(ms(t0, t5));
    state.SetIterationTime(ms(t0, t5) / 1000);
    remove_outbox_record(outbox, 0);
  }
  report_median(state, "probe_ms", probe);
  report_median(state, "decode_ms", decode);
  report_median(state, "scale_ms", scale);
  report_median(state, "encode_ms", encode);
  report_median(state, "store_ms", store);
  report_median(state, "whole_ms", whole);
}
BENCHMARK(BM_ScreenshotStages)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

// The application's own road: fit_and_reencode through the image tool, the read and the store.
void BM_ScreenshotPipeline(benchmark::State& state) {
  TempDir dir;
  const auto original = make_capture(dir.path());
  const auto shot = dir.path() / "shot.jpg";
  testing::FakePlatform platform(dir.path());
  Outbox outbox = load_outbox(dir.path() / "outbox.json");
  gtk::PixbufImageTool tool;
  std::vector<double> whole;
  for (auto _ : state) {
    std::filesystem::copy_file(original, shot, std::filesystem::copy_options::overwrite_existing);
    const auto start = Clock::now();
    fit_and_reencode(tool, shot);
    const auto bytes = read_capture_file(shot);
    (void)store_outbox_payload(outbox, platform, "image", *bytes, "image/jpeg");
    const double took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    whole.push_back(took);
    state.SetIterationTime(took / 1000);
    remove_outbox_record(outbox, 0);
  }
  report_median(state, "median_ms", whole);
}
BENCHMARK(BM_ScreenshotPipeline)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
