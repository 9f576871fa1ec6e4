#pragma once
// A Quillo with the capture windows on the fake platform, a temporary data directory and the manual clock.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "app/app.h"
#include "bar/bar.h"
#include "outbox/capture_result.h"
#include "outbox/outbox.h"
#include "outbox/outbox_file.h"
#include "outbox/outbox_store.h"
#include "panel/helper_threads.h"
#include "support/fake_platform.h"
#include "support/test_app.h"
#include "toast/toast.h"

namespace quillo::testing {

inline void write_file(const std::filesystem::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

class CaptureTest : public ::testing::Test {
 protected:
  CaptureTest() : platform(dir.path()), app(platform) {}

  void SetUp() override {
    app.state = std::make_unique<AppState>(Ui{}, load_outbox(outbox_json()));
    WindowSpec main;
    main.label = "main";
    main.page = "/index.html";
    ASSERT_TRUE(platform.create_window(main).ok());
    ASSERT_TRUE(create_bar(app).ok());
    ASSERT_TRUE(create_toast(app).ok());
    last_phrase_index = kNoPhraseYet;
  }

  void TearDown() override { finish_helper_threads(); }

  std::filesystem::path outbox_json() const { return dir.path() / "outbox.json"; }
  std::filesystem::path files_dir() const { return dir.path() / "outbox-files"; }

  int helpers_running() const { return app.helper_threads ? app.helper_threads->running.load() : 0; }

  // Waits until every helper thread is asleep until a later time, or has ended.
  void settle(size_t other_sleepers = 0) {
    while (platform.sleepers_not_due() != static_cast<size_t>(helpers_running()) + other_sleepers)
      std::this_thread::yield();
    platform.drain();
  }

  void advance(std::chrono::milliseconds step, size_t other_sleepers = 0) {
    platform.advance(step);
    settle(other_sleepers);
  }

  void finish_helper_threads() {
    while (helpers_running() > 0) {
      settle();
      platform.advance(std::chrono::seconds(2));
    }
    platform.drain();
  }

  void set_page_ready(bool ready) { app.state->page_ready = ready; }

  Outbox& outbox_unlocked() { return *app.state->outbox.lock(); }

  std::vector<Quil> records() { return app.state->outbox.lock()->records; }

  std::optional<std::string> append_text(std::string_view text) {
    auto outbox = app.state->outbox.lock();
    return append_outbox_record(*outbox, platform, "text", text, std::nullopt, std::nullopt);
  }

  std::optional<std::string> store_payload(std::string_view kind, std::string_view bytes,
                                           std::string_view mime) {
    auto outbox = app.state->outbox.lock();
    const std::span<const uint8_t> span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return store_outbox_payload(*outbox, platform, kind, span, mime);
  }

  void verdict(std::string id, bool ok, std::optional<std::string> reason = std::nullopt) {
    apply_capture_result(app, CaptureResult{std::move(id), ok, std::move(reason)});
  }

  std::vector<EvaluatedScript> scripts() {
    std::lock_guard lock(platform.mutex);
    return platform.scripts;
  }

  std::vector<EmittedEvent> emitted(std::string_view event) {
    std::lock_guard lock(platform.mutex);
    std::vector<EmittedEvent> found;
    for (const auto& e : platform.emitted)
      if (e.event == event) found.push_back(e);
    return found;
  }

  std::vector<std::string> calls() {
    std::lock_guard lock(platform.mutex);
    return platform.calls;
  }

  TempDir dir;
  FakePlatform platform;
  App app;
};

}  // namespace quillo::testing
