#include "platform/gtk/bundle_installer.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <thread>

#include "platform/gtk/main_thread.h"

namespace quillo::gtk {
namespace {

using namespace std::chrono_literals;

// Runs the main loop's pending work until `done` answers true; false when it did not within a generous bound.
bool run_main_until(const std::function<bool()>& done) {
  const auto give_up = std::chrono::steady_clock::now() + 60s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(BundleInstaller, AnInstallRunsOffTheMainThreadWhichStaysFreeAndHearsTheAnswer) {
  adopt_main_thread();
  BundleInstaller installer(RestartHandover{});
  std::promise<void> go;
  std::shared_future<void> allowed = go.get_future().share();
  std::atomic<bool> worked_on_main{true};
  std::optional<bool> answer;
  bool answered_on_main = false;
  installer.run_install(
      [&worked_on_main, allowed] {
        worked_on_main = on_main_thread();
        allowed.wait();
        return true;
      },
      [&](bool installed) {
        answer = installed;
        answered_on_main = on_main_thread();
      });
  // The caller (the tray's click) is answered while the install still waits to go on.
  EXPECT_FALSE(answer.has_value());
  go.set_value();
  ASSERT_TRUE(run_main_until([&] { return answer.has_value(); })) << "the install's answer never came";
  EXPECT_TRUE(*answer);
  EXPECT_FALSE(worked_on_main);
  EXPECT_TRUE(answered_on_main);
}

TEST(BundleInstaller, TheWayOutWaitsForAnInstallUnderWay) {
  adopt_main_thread();
  BundleInstaller installer(RestartHandover{});
  std::promise<void> go;
  std::shared_future<void> allowed = go.get_future().share();
  std::atomic<bool> finished{false};
  installer.run_install(
      [&finished, allowed] {
        allowed.wait();
        finished = true;
        return false;
      },
      [](bool) {});
  std::thread releaser([&go] { go.set_value(); });
  installer.wait_for_install();
  EXPECT_TRUE(finished);
  releaser.join();
}

}  // namespace
}  // namespace quillo::gtk
