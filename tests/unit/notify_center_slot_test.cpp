#include <gtest/gtest.h>

#include "platform/notifications/center_slot.h"
#include "support/fake_notification_center.h"

namespace quillo {
namespace {

using namespace std::chrono_literals;
using Monotonic = std::chrono::steady_clock::time_point;

// The session bus or the timer thread that a center needs: missing at first, there later.
struct Makings {
  bool possible = false;
  int tries = 0;
  std::shared_ptr<NotificationCenter> make() {
    ++tries;
    return possible ? std::make_shared<testing::FakeNotificationCenter>() : nullptr;
  }
};

TEST(NotificationCenterSlot, ACenterThatCouldNotBeMadeIsTriedAgainAtMostOncePerPause) {
  Makings makings;
  Monotonic now{std::chrono::hours(1)};
  NotificationCenterSlot slot([&] { return makings.make(); }, [&] { return now; }, 5s);

  EXPECT_EQ(slot.get(), nullptr);
  EXPECT_EQ(makings.tries, 1);
  makings.possible = true;
  now += 4999ms;
  EXPECT_EQ(slot.get(), nullptr);  // a burst of commands does not try again
  EXPECT_EQ(makings.tries, 1);

  now += 1ms;
  const auto center = slot.get();
  EXPECT_NE(center, nullptr);
  EXPECT_EQ(makings.tries, 2);

  // Once made, it is the center of the run.
  makings.possible = false;
  now += 1h;
  EXPECT_EQ(slot.get(), center);
  EXPECT_EQ(makings.tries, 2);
}

TEST(NotificationCenterSlot, TheFirstAskMakesTheCenterAndTheNextOnesShareIt) {
  Makings makings{true};
  Monotonic now{};
  NotificationCenterSlot slot([&] { return makings.make(); }, [&] { return now; }, 5s);
  const auto first = slot.get();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(slot.get(), first);
  EXPECT_EQ(makings.tries, 1);
}

TEST(NotificationCenterSlot, ThePauseCountsFromTheEndOfAFailedTry) {
  Makings makings;
  Monotonic now{};
  NotificationCenterSlot slot(
      [&] {
        now += 25s;  // the bus kept the caller waiting before it failed
        return makings.make();
      },
      [&] { return now; }, 5s);
  EXPECT_EQ(slot.get(), nullptr);
  now += 1s;
  EXPECT_EQ(slot.get(), nullptr);
  EXPECT_EQ(makings.tries, 1);
}

}  // namespace
}  // namespace quillo
