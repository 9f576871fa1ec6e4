#include <gtest/gtest.h>

#include <future>

#include "notify/notify.h"
#include "notify/request.h"
#include "platform/answer_text.h"
#include "quillo_config.h"
#include "support/test_app.h"

namespace quillo {
namespace {

using testing::FakeNotificationCenter;
using testing::TestApp;
using namespace std::chrono_literals;

const std::string kWebAppPage = std::string(config::web_app_origin) + "/notes/today";
constexpr double kNowMs = 1'760'000'000'000.0;

Json request_json(std::string id, Json trigger, std::string title = "Title", std::string data = "{\"n\":1}") {
  return Json{{"identifier", std::move(id)},
              {"title", std::move(title)},
              {"body", "Body <b>&"},
              {"data", std::move(data)},
              {"trigger", std::move(trigger)}};
}

Json date_trigger(double date) {
  return Json{{"type", "date"}, {"date", date}};
}

class NotifyCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    t.fake.notifications = center;
    t.fake.set_wall_clock(WallTime(std::chrono::milliseconds(static_cast<int64_t>(kNowMs))));
    ASSERT_EQ(t.run_setup(), 0);
    std::lock_guard lock(t.fake.mutex);
    t.fake.calls.clear();
  }

  // Calls as the web app and waits for the answer, running what other threads post to the main thread.
  IpcAnswer call(std::string_view command, Json args = Json::object()) {
    IpcCall ipc{std::string(command), std::move(args), "main", kWebAppPage};
    if (auto permitted = t.fake.hooks.permit(ipc); !permitted) return Error{permitted.error()};
    auto promise = std::make_shared<std::promise<IpcAnswer>>();
    auto answer = promise->get_future();
    t.fake.hooks.ipc(std::move(ipc), [promise](IpcAnswer a) { promise->set_value(std::move(a)); });
    for (int i = 0; i < 4000 && answer.wait_for(5ms) != std::future_status::ready; ++i)
      t.fake.drain();
    if (answer.wait_for(0s) != std::future_status::ready) return make_error("no answer");
    return answer.get();
  }
  Json answered(std::string_view command, Json args = Json::object()) {
    auto answer = call(command, std::move(args));
    EXPECT_TRUE(answer.ok()) << command << ": " << answer.error();
    return answer.ok() ? *answer : Json();
  }
  Json list() {
    const Json answer = answered("notify_list");
    const auto text = answer_text(answer);
    EXPECT_TRUE(text.has_value());
    return text ? Json::parse(*text) : Json();
  }
  NotificationRequest added(size_t index) {
    std::lock_guard lock(center->mutex);
    return center->requests.at(index);
  }
  std::vector<std::string> responses_dispatched() {
    std::vector<std::string> out;
    std::lock_guard lock(t.fake.mutex);
    for (const auto& s : t.fake.scripts)
      if (s.script.find("'notification_response'") != std::string::npos) out.push_back(s.script);
    return out;
  }
  void schedule_and_fire(const std::string& id) {
    ASSERT_EQ(answered("notify_schedule", {{"request", request_json(id, date_trigger(kNowMs + 1000))}}),
              true);
    ASSERT_TRUE(center->fire(id));
  }

  std::shared_ptr<FakeNotificationCenter> center = std::make_shared<FakeNotificationCenter>();
  TestApp t;
};

// --- notify_schedule ---

TEST_F(NotifyCommands, ScheduleHandsTheCenterTheRequestWithItsUserInfo) {
  ASSERT_EQ(answered("notify_schedule", {{"request", request_json("once", date_trigger(kNowMs + 1000))}}),
            true);
  ASSERT_EQ(answered("notify_schedule",
                     {{"request", request_json("daily", {{"type", "daily"}, {"hour", 7}, {"minute", 30}})}}),
            true);
  ASSERT_EQ(
      answered("notify_schedule", {{"request", request_json("weekly", Json::array({"weekly", 1, 8, 0}))}}),
      true);

  const NotificationRequest once = added(0);
  EXPECT_EQ(once.identifier, "once");
  EXPECT_EQ(once.title, "Title");
  EXPECT_EQ(once.body, "Body <b>&");
  EXPECT_EQ(once.user_info,
            Json({{"quillo", R"({"data":"{\"n\":1}","trigger":{"date":1760000001000.0,"type":"date"}})"}}));
  ASSERT_TRUE(std::holds_alternative<IntervalTrigger>(once.trigger));
  EXPECT_EQ(std::get<IntervalTrigger>(once.trigger).seconds, 1.0);

  const auto daily = std::get<CalendarTrigger>(added(1).trigger);
  EXPECT_EQ(daily.weekday, std::nullopt);
  EXPECT_EQ(daily.hour, 7);
  EXPECT_EQ(daily.minute, 30);
  const auto weekly = std::get<CalendarTrigger>(added(2).trigger);
  EXPECT_EQ(weekly.weekday, 1);
  EXPECT_EQ(weekly.hour, 8);
}

TEST_F(NotifyCommands, ScheduleRefusesBeforeTheCenterAndRejectsWhatDoesNotDecode) {
  EXPECT_EQ(answered("notify_schedule", {{"request", request_json("now", date_trigger(kNowMs))}}), false);
  EXPECT_EQ(answered("notify_schedule", {{"request", request_json("", date_trigger(kNowMs + 1000))}}), false);
  EXPECT_EQ(center->adds, 0u);

  const auto hour_300 = call(
      "notify_schedule", {{"request", request_json("x", {{"type", "daily"}, {"hour", 300}, {"minute", 0}})}});
  ASSERT_FALSE(hour_300.ok());
  EXPECT_EQ(hour_300.error().rfind("invalid args `request` for command `notify_schedule`: ", 0), 0u)
      << hour_300.error();
  const auto missing = call("notify_schedule");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("missing required key request"), std::string::npos);
  EXPECT_EQ(center->adds, 0u);
}

TEST_F(NotifyCommands, ScheduleAnswersFalseWhenTheCenterRefuses) {
  center->add_fails = true;
  EXPECT_EQ(answered("notify_schedule", {{"request", request_json("a", date_trigger(kNowMs + 1000))}}),
            false);
}

// --- notify_list and notify_cancel ---

TEST_F(NotifyCommands, ListShowsOnlyQuillosRequestsInFieldOrder) {
  ASSERT_EQ(answered("notify_schedule",
                     {{"request", request_json("mine", {{"type", "daily"}, {"hour", 9}, {"minute", 5}})}}),
            true);
  ASSERT_TRUE(
      center->add(NotificationRequest{"foreign", "x", "y", Json{{"other", "z"}}, IntervalTrigger{5}}).ok());
  const auto text = answer_text(answered("notify_list"));
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, R"([{"identifier":"mine","title":"Title","body":"Body <b>&","data":"{\"n\":1}",)"
                   R"("trigger":{"type":"daily","hour":9,"minute":5}}])");
}

TEST_F(NotifyCommands, CancelRemovesTheGivenIdentifiers) {
  schedule_and_fire("shown");
  ASSERT_EQ(answered("notify_schedule", {{"request", request_json("a", date_trigger(kNowMs + 1000))}}), true);
  ASSERT_EQ(answered("notify_schedule", {{"request", request_json("b", date_trigger(kNowMs + 1000))}}), true);
  EXPECT_EQ(answered("notify_cancel", {{"identifiers", Json::array()}}), true);
  EXPECT_EQ(answered("notify_cancel", {{"identifiers", {"a", "nothing"}}}), true);
  EXPECT_EQ(list().size(), 1u);
  EXPECT_EQ(list()[0]["identifier"], "b");
  EXPECT_FALSE(call("notify_cancel", {{"identifiers", {1, 2}}}).ok());
}

TEST_F(NotifyCommands, CancelAnswersFalseWhenTheRemovalCannotBeKept) {
  ASSERT_EQ(answered("notify_schedule", {{"request", request_json("a", date_trigger(kNowMs + 1000))}}), true);
  {
    std::lock_guard lock(center->mutex);
    center->remove_fails = true;
  }
  EXPECT_EQ(answered("notify_cancel", {{"identifiers", {"a"}}}), false);
  EXPECT_EQ(list().size(), 1u);
}

// --- Permission and settings ---

TEST_F(NotifyCommands, PermissionWordsFollowTheCenter) {
  EXPECT_EQ(answered("notify_permission"), "granted");
  EXPECT_EQ(answered("notify_request_permission"), "granted");
  {
    std::lock_guard lock(center->mutex);
    center->status = NotificationAuthorization::denied;
  }
  EXPECT_EQ(answered("notify_permission"), "denied");
  EXPECT_EQ(answered("notify_request_permission"), "denied");
}

TEST_F(NotifyCommands, OpenSettingsAnswersWhetherTheProgramStarted) {
  EXPECT_EQ(answered("notify_open_settings"), true);
  {
    std::lock_guard lock(t.fake.mutex);
    t.fake.notification_settings_open = false;
  }
  EXPECT_EQ(answered("notify_open_settings"), false);
}

TEST(NotifyWithoutCenter, EveryCommandGivesItsFailureAnswer) {
  TestApp t;
  ASSERT_EQ(t.run_setup(), 0);
  const std::string page = kWebAppPage;
  const auto call = [&](std::string_view command, Json args = Json::object()) {
    IpcCall ipc{std::string(command), std::move(args), "main", page};
    std::promise<IpcAnswer> promise;
    auto answer = promise.get_future();
    t.fake.hooks.ipc(std::move(ipc), [&promise](IpcAnswer a) { promise.set_value(std::move(a)); });
    EXPECT_EQ(answer.wait_for(20s), std::future_status::ready);
    auto got = answer.get();
    EXPECT_TRUE(got.ok());
    return got.ok() ? *got : Json();
  };
  const Json far_date = {{"type", "date"}, {"date", 9e15}};
  EXPECT_EQ(call("notify_schedule", {{"request", request_json("a", far_date)}}), false);
  EXPECT_EQ(answer_text(call("notify_list")), "[]");
  EXPECT_EQ(call("notify_cancel", {{"identifiers", Json::array()}}), false);
  EXPECT_EQ(call("notify_permission"), "unsupported");
  EXPECT_EQ(call("notify_request_permission"), "unsupported");
  EXPECT_EQ(call("notify_take_response"), nullptr);
  EXPECT_EQ(call("notify_open_settings"), true);
}

TEST(NotifyWithoutCenter, ACenterThatComesLaterServesTheCommandsAndItsClicksReachTheWebApp) {
  TestApp t;
  t.fake.set_wall_clock(WallTime(std::chrono::milliseconds(static_cast<int64_t>(kNowMs))));
  ASSERT_EQ(t.run_setup(), 0);
  const auto call = [&](std::string_view command, Json args = Json::object()) {
    IpcCall ipc{std::string(command), std::move(args), "main", kWebAppPage};
    auto promise = std::make_shared<std::promise<IpcAnswer>>();
    auto answer = promise->get_future();
    t.fake.hooks.ipc(std::move(ipc), [promise](IpcAnswer a) { promise->set_value(std::move(a)); });
    for (int i = 0; i < 4000 && answer.wait_for(5ms) != std::future_status::ready; ++i)
      t.fake.drain();
    EXPECT_EQ(answer.wait_for(0s), std::future_status::ready) << command << " gave no answer";
    auto got = answer.get();
    EXPECT_TRUE(got.ok());
    return got.ok() ? *got : Json();
  };
  EXPECT_EQ(call("notify_permission"), "unsupported");

  auto center = std::make_shared<FakeNotificationCenter>();
  {
    std::lock_guard lock(t.fake.mutex);
    t.fake.notifications = center;
  }
  EXPECT_EQ(call("notify_permission"), "granted");
  call("web_ready");
  EXPECT_EQ(call("notify_schedule", {{"request", request_json("late", date_trigger(kNowMs + 1000))}}), true);
  ASSERT_TRUE(center->fire("late"));
  center->click("late");
  t.fake.drain();
  std::lock_guard lock(t.fake.mutex);
  const auto dispatched = std::count_if(t.fake.scripts.begin(), t.fake.scripts.end(), [](const auto& s) {
    return s.script.find("'notification_response'") != std::string::npos &&
           s.script.find(R"("identifier":"late")") != std::string::npos;
  });
  EXPECT_EQ(dispatched, 1);
}

// --- Clicks and the parked response ---

TEST_F(NotifyCommands, AClickWhileTheWebAppIsReadyBringsMainForwardAndDispatchesOnce) {
  answered("web_ready");
  schedule_and_fire("a");
  {
    std::lock_guard lock(t.fake.mutex);
    t.fake.calls.clear();
  }
  center->click("a");
  t.fake.drain();
  const auto dispatched = responses_dispatched();
  ASSERT_EQ(dispatched.size(), 1u);
  EXPECT_NE(dispatched[0].find(R"({"body":"Body <b>&","data":"{\"n\":1}","identifier":"a","title":"Title",)"
                               R"("trigger":{"date":1760000001000.0,"type":"date"}})"),
            std::string::npos)
      << dispatched[0];
  {
    std::lock_guard lock(t.fake.mutex);
    EXPECT_EQ(t.fake.calls,
              (std::vector<std::string>{"unminimize_window main", "show_window main", "focus_window main"}));
  }
  EXPECT_EQ(answered("notify_take_response"), nullptr);
}

TEST_F(NotifyCommands, TwoClicksBeforeReadyDeliverOnlyTheSecondAfterWebReady) {
  schedule_and_fire("first");
  schedule_and_fire("second");
  center->click("first");
  center->click("second");
  t.fake.drain();
  EXPECT_TRUE(responses_dispatched().empty());
  EXPECT_TRUE(t.fake.windows.at("main").visible);

  answered("web_ready");
  const auto dispatched = responses_dispatched();
  ASSERT_EQ(dispatched.size(), 1u);
  EXPECT_NE(dispatched[0].find(R"("identifier":"second")"), std::string::npos);
  answered("web_ready");
  EXPECT_EQ(responses_dispatched().size(), 1u);
}

TEST_F(NotifyCommands, TakeResponseEmptiesTheSlotSoWebReadyHandsOverNothing) {
  EXPECT_EQ(answered("notify_take_response"), nullptr);
  schedule_and_fire("a");
  center->click("a");
  t.fake.drain();
  const Json taken = answered("notify_take_response");
  EXPECT_EQ(taken["identifier"], "a");
  EXPECT_EQ(taken["data"], "{\"n\":1}");
  answered("web_ready");
  EXPECT_TRUE(responses_dispatched().empty());
  EXPECT_EQ(answered("notify_take_response"), nullptr);
}

TEST_F(NotifyCommands, AForeignNotificationsClickChangesNothing) {
  answered("web_ready");
  {
    std::lock_guard lock(t.fake.mutex);
    t.fake.calls.clear();
  }
  center->click(NotificationRequest{"x", "t", "b", Json{{"other", "1"}}, IntervalTrigger{1}});
  center->click(NotificationRequest{"y", "t", "b", Json{{"quillo", R"({"data":"d"})"}}, IntervalTrigger{1}});
  t.fake.drain();
  std::lock_guard lock(t.fake.mutex);
  EXPECT_TRUE(t.fake.calls.empty());
}

}  // namespace
}  // namespace quillo
