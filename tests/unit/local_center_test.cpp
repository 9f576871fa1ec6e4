#include <gtest/gtest.h>
#include <stdlib.h>

#include <condition_variable>
#include <ctime>
#include <fstream>

#include "platform/notifications/calendar_fire.h"
#include "platform/notifications/local_center.h"
#include "support/test_app.h"

namespace quillo {
namespace {

using Clock = std::chrono::system_clock;
using namespace std::chrono_literals;
using testing::read_file;
using testing::TempDir;

Clock::time_point utc(int year, int month, int day, int hour, int minute, int second = 0) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return Clock::from_time_t(timegm(&tm));
}

// A notification service that is there (showing works) or not.
class RecordingPresenter : public NotificationPresenter {
 public:
  bool show(const NotificationRequest& request) override {
    std::lock_guard lock(mutex);
    tries.push_back(request.identifier);
    if (comes_during_next_show) {
      comes_during_next_show = false;
      ++seen;
    }
    if (showing_works) shown.push_back(request.identifier + ":" + request.title);
    changed.notify_all();
    return showing_works;
  }
  bool available(std::chrono::milliseconds) override {
    std::lock_guard lock(mutex);
    return showing_works;
  }
  void set_click_handler(std::function<void(const NotificationRequest&)>) override {}
  uint64_t services_seen() override {
    std::lock_guard lock(mutex);
    return seen;
  }
  void set_service_handler(std::function<void()> handler) override {
    std::lock_guard lock(mutex);
    service_handler = std::move(handler);
  }

  // A service comes onto the bus and shows what it is asked to.
  void service_comes() {
    std::function<void()> handler;
    {
      std::lock_guard lock(mutex);
      showing_works = true;
      ++seen;
      handler = service_handler;
    }
    if (handler) handler();
  }

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> tries;  // every request it was asked to show
  std::vector<std::string> shown;  // those it showed
  bool showing_works = true;
  bool comes_during_next_show = false;  // a service comes while the next show is under way, too late for it
  uint64_t seen = 0;
  std::function<void()> service_handler;
};

NotificationRequest once(std::string id, double seconds, std::string title = "t") {
  return NotificationRequest{std::move(id), std::move(title), "b", Json{{"quillo", "kept"}},
                             IntervalTrigger{seconds}};
}

NotificationRequest calendar(std::string id, std::optional<uint8_t> weekday, uint8_t hour, uint8_t minute) {
  return NotificationRequest{std::move(id), "t", "b", Json::object(), CalendarTrigger{weekday, hour, minute}};
}

// Berlin: clocks go forward on 2026-03-29 at 02:00 and back on 2026-10-25 at 03:00.
class LocalCenter : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) saved_tz_ = tz;
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
  }
  void TearDown() override {
    if (saved_tz_)
      setenv("TZ", saved_tz_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

  std::unique_ptr<LocalNotificationCenter> make_center() {
    return std::make_unique<LocalNotificationCenter>(file(), presenter, [this] { return now; });
  }
  std::filesystem::path file() const { return dir.path() / "notifications.json"; }
  std::vector<std::string> identifiers(LocalNotificationCenter& center) {
    std::vector<std::string> out;
    for (const auto& r : center.pending())
      out.push_back(r.identifier);
    return out;
  }
  std::vector<std::string> shown() {
    std::lock_guard lock(presenter->mutex);
    return presenter->shown;
  }
  std::vector<std::string> tries() {
    std::lock_guard lock(presenter->mutex);
    return presenter->tries;
  }
  void no_service() {
    std::lock_guard lock(presenter->mutex);
    presenter->showing_works = false;
  }
  // The identifiers in the file, each with whether it is marked as due but not shown.
  std::vector<std::pair<std::string, bool>> in_file() {
    std::vector<std::pair<std::string, bool>> out;
    for (const Json& entry : Json::parse(read_file(file())))
      out.emplace_back(entry["identifier"], entry["trigger"].contains("due_unshown"));
    return out;
  }

  TempDir dir;
  std::shared_ptr<RecordingPresenter> presenter = std::make_shared<RecordingPresenter>();
  Clock::time_point now = utc(2026, 3, 25, 12, 0);  // a Wednesday, 13:00 in Berlin

 private:
  std::optional<std::string> saved_tz_;
};

TEST_F(LocalCenter, NextCalendarFireFollowsLocalTimeAcrossChangeovers) {
  struct Case {
    const char* name;
    CalendarTrigger trigger;
    Clock::time_point after;
    Clock::time_point expected;
  };
  const Case cases[] = {
      {"later today", {std::nullopt, 15, 0}, utc(2026, 3, 25, 12, 0), utc(2026, 3, 25, 14, 0)},
      {"exactly now counts as passed",
       {std::nullopt, 13, 0},
       utc(2026, 3, 25, 12, 0),
       utc(2026, 3, 26, 12, 0)},
      {"day before spring", {std::nullopt, 9, 0}, utc(2026, 3, 28, 6, 0), utc(2026, 3, 28, 8, 0)},
      {"spring day", {std::nullopt, 9, 0}, utc(2026, 3, 28, 8, 0), utc(2026, 3, 29, 7, 0)},
      {"the hour that is skipped", {std::nullopt, 2, 30}, utc(2026, 3, 28, 12, 0), utc(2026, 3, 29, 1, 0)},
      {"the hour that repeats: the first one",
       {std::nullopt, 2, 30},
       utc(2026, 10, 24, 12, 0),
       utc(2026, 10, 25, 0, 30)},
      {"the hour that repeats: not again",
       {std::nullopt, 2, 30},
       utc(2026, 10, 25, 0, 30),
       utc(2026, 10, 26, 1, 30)},
      {"weekday 1 is Sunday", {1, 9, 0}, utc(2026, 3, 25, 12, 0), utc(2026, 3, 29, 7, 0)},
      {"weekday 2 is Monday", {2, 9, 0}, utc(2026, 3, 25, 12, 0), utc(2026, 3, 30, 7, 0)},
      {"weekday 7 is Saturday", {7, 9, 0}, utc(2026, 3, 25, 12, 0), utc(2026, 3, 28, 8, 0)},
      {"weekday 4 is Wednesday, a week on", {4, 9, 0}, utc(2026, 3, 25, 12, 0), utc(2026, 4, 1, 7, 0)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(next_calendar_fire(c.trigger, c.after), c.expected) << c.name;
}

TEST_F(LocalCenter, OneShotFiresOnceAtItsTimeThenLeavesTheList) {
  auto center = make_center();
  ASSERT_TRUE(center->add(once("a", 2.0)).ok());
  EXPECT_EQ(center->fire_due(now + 1999ms), now + 2s);
  EXPECT_TRUE(shown().empty());
  EXPECT_EQ(center->fire_due(now + 2s), std::nullopt);
  EXPECT_EQ(center->fire_due(now + 3s), std::nullopt);
  EXPECT_EQ(shown(), std::vector<std::string>{"a:t"});
  EXPECT_TRUE(center->pending().empty());
  EXPECT_EQ(read_file(file()), "[]");
}

TEST_F(LocalCenter, DailyStaysPendingAndFiresAtLocalTimeAcrossSpringForward) {
  now = utc(2026, 3, 28, 6, 0);  // 07:00 in Berlin
  auto center = make_center();
  ASSERT_TRUE(center->add(calendar("d", std::nullopt, 9, 0)).ok());
  EXPECT_EQ(center->fire_due(now), utc(2026, 3, 28, 8, 0));
  EXPECT_EQ(center->fire_due(utc(2026, 3, 28, 8, 0)), utc(2026, 3, 29, 7, 0));
  EXPECT_EQ(center->fire_due(utc(2026, 3, 28, 8, 0, 1)), utc(2026, 3, 29, 7, 0));
  EXPECT_EQ(center->fire_due(utc(2026, 3, 29, 7, 0)), utc(2026, 3, 30, 7, 0));
  EXPECT_EQ(shown(), (std::vector<std::string>{"d:t", "d:t"}));
  EXPECT_EQ(identifiers(*center), std::vector<std::string>{"d"});
}

TEST_F(LocalCenter, WeeklyFiresOnItsWeekdayOnly) {
  auto center = make_center();  // Wednesday
  ASSERT_TRUE(center->add(calendar("sunday", 1, 9, 0)).ok());
  ASSERT_TRUE(center->add(calendar("saturday", 7, 9, 0)).ok());
  EXPECT_EQ(center->fire_due(now), utc(2026, 3, 28, 8, 0));
  EXPECT_EQ(center->fire_due(utc(2026, 3, 28, 8, 0)), utc(2026, 3, 29, 7, 0));
  EXPECT_EQ(center->fire_due(utc(2026, 3, 29, 7, 0)), utc(2026, 4, 4, 7, 0));
  EXPECT_EQ(shown(), (std::vector<std::string>{"saturday:t", "sunday:t"}));
}

TEST_F(LocalCenter, WakingLateFiresARepeatOnceAndAClockSetBackDoesNotRepeatIt) {
  auto center = make_center();
  ASSERT_TRUE(center->add(calendar("d", std::nullopt, 14, 0)).ok());  // 12:00 UTC
  // The machine slept through 14:00 and wakes at 17:00.
  EXPECT_EQ(center->fire_due(utc(2026, 3, 25, 16, 0)), utc(2026, 3, 26, 13, 0));
  EXPECT_EQ(center->fire_due(utc(2026, 3, 25, 16, 0, 1)), utc(2026, 3, 26, 13, 0));
  // The clock is set back to before 14:00.
  EXPECT_EQ(center->fire_due(utc(2026, 3, 25, 12, 30)), utc(2026, 3, 26, 13, 0));
  EXPECT_EQ(center->fire_due(utc(2026, 3, 25, 13, 0)), utc(2026, 3, 26, 13, 0));
  EXPECT_EQ(shown(), std::vector<std::string>{"d:t"});
}

TEST_F(LocalCenter, AfterAClockJumpARepeatFiresAtItsNextTimeFromNowAndNoOccurrenceTwice) {
  struct Case {
    const char* name;
    CalendarTrigger trigger;
    Clock::time_point jumped_to;           // the clock set ahead from 13:00 on Wednesday, 25 March
    Clock::time_point set_back_to;         // and then corrected
    std::vector<Clock::time_point> fires;  // the occurrences that follow the correction, each fired in turn
  };
  const Case cases[] = {
      {"daily, two days ahead and back",
       {std::nullopt, 14, 0},
       utc(2026, 3, 27, 12, 0),
       utc(2026, 3, 25, 12, 1),
       {utc(2026, 3, 25, 13, 0), utc(2026, 3, 26, 13, 0), utc(2026, 3, 27, 13, 0)}},
      {"weekly on Saturday, ten days ahead and back",
       {7, 9, 0},
       utc(2026, 4, 4, 11, 0),
       utc(2026, 3, 25, 12, 1),
       {utc(2026, 3, 28, 8, 0), utc(2026, 4, 4, 7, 0), utc(2026, 4, 11, 7, 0)}},
      {"daily, a few minutes after it fired, set back before its time",
       {std::nullopt, 13, 30},
       utc(2026, 3, 25, 12, 31),
       utc(2026, 3, 25, 12, 25),
       {utc(2026, 3, 26, 12, 30), utc(2026, 3, 27, 12, 30)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    presenter->shown.clear();
    auto center = make_center();
    ASSERT_TRUE(center->add(NotificationRequest{"r", "t", "b", Json::object(), c.trigger}).ok());
    // Ahead: what was skipped is shown once, and the next time counts from the new now.
    EXPECT_EQ(center->fire_due(c.jumped_to), next_calendar_fire(c.trigger, c.jumped_to));
    EXPECT_EQ(shown().size(), 1u);
    // Back: the next time from now, but not the occurrence just shown.
    EXPECT_EQ(center->fire_due(c.set_back_to), c.fires.front());
    EXPECT_EQ(shown().size(), 1u);
    for (size_t i = 0; i + 1 < c.fires.size(); ++i) {
      EXPECT_EQ(center->fire_due(c.fires[i] - 1s), c.fires[i]);
      EXPECT_EQ(center->fire_due(c.fires[i]), c.fires[i + 1]);
      EXPECT_EQ(center->fire_due(c.fires[i] + 1s), c.fires[i + 1]);
      EXPECT_EQ(shown().size(), i + 2);
    }
  }
}

TEST_F(LocalCenter, LastCalendarFireIsTheOccurrenceAtOrBeforeAnInstant) {
  const CalendarTrigger daily{std::nullopt, 14, 0};
  EXPECT_EQ(last_calendar_fire(daily, utc(2026, 3, 25, 13, 0)), utc(2026, 3, 25, 13, 0));
  EXPECT_EQ(last_calendar_fire(daily, utc(2026, 3, 25, 12, 59)), utc(2026, 3, 24, 13, 0));
  EXPECT_EQ(last_calendar_fire(daily, utc(2026, 3, 30, 10, 0)), utc(2026, 3, 29, 12, 0));  // summer time
  const CalendarTrigger saturday{7, 9, 0};
  EXPECT_EQ(last_calendar_fire(saturday, utc(2026, 3, 28, 7, 59)), utc(2026, 3, 21, 8, 0));
  EXPECT_EQ(last_calendar_fire(saturday, utc(2026, 4, 3, 0, 0)), utc(2026, 3, 28, 8, 0));
}

TEST_F(LocalCenter, CancelledRequestsNeverFire) {
  auto center = make_center();
  ASSERT_TRUE(center->add(once("a", 1)).ok());
  ASSERT_TRUE(center->add(once("b", 1)).ok());
  EXPECT_TRUE(center->remove_pending({"a", "unknown"}).ok());
  EXPECT_EQ(identifiers(*center), std::vector<std::string>{"b"});
  center->fire_due(now + 1s);
  EXPECT_EQ(shown(), std::vector<std::string>{"b:t"});
}

TEST_F(LocalCenter, ARepeatedIdentifierReplacesThePendingRequest) {
  auto center = make_center();
  ASSERT_TRUE(center->add(once("a", 1, "first")).ok());
  ASSERT_TRUE(center->add(calendar("x", std::nullopt, 9, 0)).ok());
  ASSERT_TRUE(center->add(once("a", 5, "second")).ok());
  EXPECT_EQ(identifiers(*center), (std::vector<std::string>{"a", "x"}));
  center->fire_due(now + 1s);
  EXPECT_TRUE(shown().empty());
  center->fire_due(now + 5s);
  EXPECT_EQ(shown(), std::vector<std::string>{"a:second"});
}

TEST_F(LocalCenter, PendingRequestsSurviveARestart) {
  {
    auto center = make_center();
    ASSERT_TRUE(center->add(once("later", 3600)).ok());
    ASSERT_TRUE(center->add(calendar("daily", std::nullopt, 9, 0)).ok());
  }
  now += 10min;
  auto center = make_center();
  const auto pending = center->pending();
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(pending[0].identifier, "later");
  EXPECT_EQ(pending[0].user_info, Json({{"quillo", "kept"}}));
  EXPECT_EQ(center->fire_due(now), now + 50min);
  EXPECT_TRUE(shown().empty());
}

TEST_F(LocalCenter, AOneShotMissedWhileNotRunningIsShownOnceAtStartAndMissedRepeatsAreNot) {
  {
    auto center = make_center();  // 13:00 in Berlin
    ASSERT_TRUE(center->add(once("missed", 60)).ok());
    ASSERT_TRUE(center->add(calendar("daily", std::nullopt, 14, 0)).ok());
  }
  now = utc(2026, 3, 25, 15, 0);  // started again at 16:00
  {
    auto center = make_center();
    EXPECT_EQ(center->fire_due(now), utc(2026, 3, 26, 13, 0));
    EXPECT_EQ(shown(), std::vector<std::string>{"missed:t"});
    EXPECT_EQ(identifiers(*center), std::vector<std::string>{"daily"});
  }
  auto center = make_center();
  center->fire_due(now + 1s);
  EXPECT_EQ(shown(), std::vector<std::string>{"missed:t"});
}

TEST_F(LocalCenter, ADueRequestNoServiceShowedWaitsForOneAndIsShownOnceWhenItComes) {
  using Pairs = std::vector<std::pair<std::string, bool>>;
  no_service();
  auto center = make_center();  // 13:00 in Berlin
  ASSERT_TRUE(center->add(once("once", 60)).ok());
  ASSERT_TRUE(center->add(calendar("daily", std::nullopt, 14, 0)).ok());
  ASSERT_TRUE(center->add(once("later", 7200)).ok());
  EXPECT_EQ(center->authorization(), NotificationAuthorization::denied);

  // Both come due with no service: they stay, marked as due, and only what is still to come is waited for.
  EXPECT_EQ(center->fire_due(utc(2026, 3, 25, 13, 0)), now + 2h);
  EXPECT_EQ(tries(), (std::vector<std::string>{"once", "daily"}));
  EXPECT_EQ(identifiers(*center), (std::vector<std::string>{"once", "daily", "later"}));
  EXPECT_EQ(in_file(), (Pairs{{"once", false}, {"daily", true}, {"later", false}}));
  // Nothing is tried again until a service comes, however late it is.
  EXPECT_EQ(center->fire_due(utc(2026, 3, 25, 13, 30)), now + 2h);
  EXPECT_EQ(tries().size(), 2u);

  presenter->service_comes();
  EXPECT_EQ(center->fire_due(utc(2026, 3, 25, 13, 45)), now + 2h);
  EXPECT_EQ(shown(), (std::vector<std::string>{"once:t", "daily:t"}));
  EXPECT_EQ(identifiers(*center), (std::vector<std::string>{"daily", "later"}));
  EXPECT_EQ(in_file(), (Pairs{{"daily", false}, {"later", false}}));
  // The daily one counts as fired: its next time is tomorrow's.
  EXPECT_EQ(center->fire_due(utc(2026, 3, 25, 14, 30)), utc(2026, 3, 26, 13, 0));
  EXPECT_EQ(center->fire_due(utc(2026, 3, 26, 13, 0)), utc(2026, 3, 27, 13, 0));
  EXPECT_EQ(shown(), (std::vector<std::string>{"once:t", "daily:t", "later:t", "daily:t"}));
}

TEST_F(LocalCenter, ARepeatThatWaitedForAServiceIsShownOnceHoweverManyOccurrencesItMissed) {
  no_service();
  auto center = make_center();
  ASSERT_TRUE(center->add(calendar("daily", std::nullopt, 14, 0)).ok());
  EXPECT_EQ(center->fire_due(utc(2026, 3, 25, 13, 0)), std::nullopt);
  // The service comes two days later, after the next day's occurrence too.
  presenter->service_comes();
  EXPECT_EQ(center->fire_due(utc(2026, 3, 27, 9, 0)), utc(2026, 3, 27, 13, 0));
  EXPECT_EQ(shown(), std::vector<std::string>{"daily:t"});
}

TEST_F(LocalCenter, WhatWaitsForAServiceIsStillDueAfterARestart) {
  no_service();
  {
    auto center = make_center();
    ASSERT_TRUE(center->add(once("once", 60)).ok());
    ASSERT_TRUE(center->add(calendar("daily", std::nullopt, 14, 0)).ok());
    center->fire_due(utc(2026, 3, 25, 13, 0));
  }
  // Restarted the next morning, before the next occurrence, still without a service: both are tried once.
  now = utc(2026, 3, 26, 7, 0);
  auto center = make_center();
  EXPECT_EQ(identifiers(*center), (std::vector<std::string>{"once", "daily"}));
  EXPECT_EQ(center->fire_due(now), std::nullopt);
  EXPECT_EQ(center->fire_due(now + 1h), std::nullopt);
  EXPECT_EQ(tries(), (std::vector<std::string>{"once", "daily", "once", "daily"}));

  presenter->service_comes();
  EXPECT_EQ(center->fire_due(now + 2h), utc(2026, 3, 26, 13, 0));
  EXPECT_EQ(shown(), (std::vector<std::string>{"once:t", "daily:t"}));
  EXPECT_EQ(identifiers(*make_center()), std::vector<std::string>{"daily"});
}

TEST_F(LocalCenter, AServiceThatComesWhileAShowFailsIsNotMissed) {
  no_service();
  presenter->comes_during_next_show = true;
  auto center = make_center();
  ASSERT_TRUE(center->add(once("a", 1)).ok());
  EXPECT_EQ(center->fire_due(now + 1s), std::nullopt);
  presenter->showing_works = true;  // the service that came now answers
  center->fire_due(now + 2s);
  EXPECT_EQ(shown(), std::vector<std::string>{"a:t"});
  EXPECT_TRUE(center->pending().empty());
}

TEST_F(LocalCenter, TheTimerThreadShowsWhatWaitedAsSoonAsAServiceComes) {
  no_service();
  LocalNotificationCenter center(file(), presenter, [] { return Clock::now(); });
  ASSERT_TRUE(center.start(1h).ok());  // no tick comes in time: only the service's coming wakes it
  ASSERT_TRUE(center.add(once("soon", 0.05)).ok());
  {
    std::unique_lock lock(presenter->mutex);
    ASSERT_TRUE(presenter->changed.wait_for(lock, 10s, [&] { return !presenter->tries.empty(); }));
  }
  presenter->service_comes();
  std::unique_lock lock(presenter->mutex);
  EXPECT_TRUE(presenter->changed.wait_for(lock, 10s, [&] { return !presenter->shown.empty(); }));
  EXPECT_EQ(presenter->shown, std::vector<std::string>{"soon:t"});
}

TEST_F(LocalCenter, AnUnreadableFileIsMovedAsideAndAFailedSaveAddsNothing) {
  { std::ofstream(file()) << "[{\"identifier\":\"a\"}]"; }
  auto center = make_center();
  EXPECT_TRUE(center->pending().empty());
  EXPECT_EQ(read_file(dir.path() / "notifications.json.corrupt"), "[{\"identifier\":\"a\"}]");

  std::filesystem::create_directory(dir.path() /
                                    "notifications.json.tmp");  // the temporary cannot be written
  EXPECT_FALSE(center->add(once("a", 1)).ok());
  EXPECT_TRUE(center->pending().empty());
}

TEST_F(LocalCenter, AFailedSaveKeepsMemoryAsTheTruthAndIsRetriedUntilItSucceeds) {
  const auto blocker = dir.path() / "notifications.json.tmp";  // while it is a folder, no save succeeds
  {
    auto center = make_center();
    ASSERT_TRUE(center->add(once("fired", 1)).ok());
    ASSERT_TRUE(center->add(calendar("daily", std::nullopt, 14, 0)).ok());
    const std::string saved = read_file(file());

    std::filesystem::create_directory(blocker);
    center->fire_due(now + 1s);
    EXPECT_TRUE(center->remove_pending({"unknown"}).ok());
    EXPECT_EQ(identifiers(*center), std::vector<std::string>{"daily"});
    EXPECT_EQ(shown(), std::vector<std::string>{"fired:t"});
    EXPECT_FALSE(center->add(once("refused", 60)).ok());  // an add answers only once it is kept
    EXPECT_EQ(identifiers(*center), std::vector<std::string>{"daily"});
    EXPECT_EQ(read_file(file()), saved);

    // The disk has room again: the next tick writes what memory holds.
    std::filesystem::remove(blocker);
    center->fire_due(now + 2s);
  }
  // A restart reads the file: the fired one-shot stays fired.
  now += 2h;
  auto center = make_center();
  EXPECT_EQ(identifiers(*center), std::vector<std::string>{"daily"});
  center->fire_due(now);
  EXPECT_EQ(shown(), std::vector<std::string>{"fired:t"});
}

TEST_F(LocalCenter, AFailedSaveIsRetriedByTheNextChange) {
  const auto blocker = dir.path() / "notifications.json.tmp";
  auto center = make_center();
  ASSERT_TRUE(center->add(once("a", 1)).ok());
  ASSERT_TRUE(center->add(once("b", 3600)).ok());
  std::filesystem::create_directory(blocker);
  center->fire_due(now + 1s);
  std::filesystem::remove(blocker);
  EXPECT_TRUE(center->remove_pending({"unknown"}).ok());
  EXPECT_EQ(identifiers(*make_center()), std::vector<std::string>{"b"});
}

TEST_F(LocalCenter, ACancelThatCannotBeKeptIsRefusedAndRemovesNothing) {
  const auto blocker = dir.path() / "notifications.json.tmp";
  auto center = make_center();
  ASSERT_TRUE(center->add(once("a", 1)).ok());
  ASSERT_TRUE(center->add(calendar("b", std::nullopt, 9, 0)).ok());
  const std::string saved = read_file(file());

  std::filesystem::create_directory(blocker);
  EXPECT_FALSE(center->remove_pending({"b", "a"}).ok());
  EXPECT_EQ(identifiers(*center), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(read_file(file()), saved);
  // Nothing to cancel is nothing to keep.
  EXPECT_TRUE(center->remove_pending({"unknown"}).ok());

  // After a restart both are there, and what the refused cancel left still fires.
  std::filesystem::remove(blocker);
  auto restarted = make_center();
  EXPECT_EQ(identifiers(*restarted), (std::vector<std::string>{"a", "b"}));
  restarted->fire_due(now + 1s);
  EXPECT_EQ(shown(), std::vector<std::string>{"a:t"});
  EXPECT_TRUE(restarted->remove_pending({"b"}).ok());
  EXPECT_TRUE(make_center()->pending().empty());
}

TEST_F(LocalCenter, EveryUnreadableFileIsKeptAndSomethingThatIsNoFileIsReadAsNone) {
  { std::ofstream(file()) << "first"; }
  make_center();
  { std::ofstream(file()) << "second"; }
  make_center();
  EXPECT_EQ(read_file(dir.path() / "notifications.json.corrupt"), "first");
  EXPECT_EQ(read_file(dir.path() / "notifications.json.corrupt.1"), "second");

  std::filesystem::create_directory(file());
  auto center = make_center();
  EXPECT_TRUE(center->pending().empty());
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "notifications.json.corrupt.2"));
}

TEST_F(LocalCenter, TheTimerThreadShowsARequestWhenItIsDue) {
  LocalNotificationCenter center(file(), presenter, [] { return Clock::now(); });
  ASSERT_TRUE(center.start(1s).ok());
  ASSERT_TRUE(center.add(once("soon", 0.05)).ok());
  std::unique_lock lock(presenter->mutex);
  EXPECT_TRUE(presenter->changed.wait_for(lock, 10s, [&] { return !presenter->shown.empty(); }));
}

}  // namespace
}  // namespace quillo
