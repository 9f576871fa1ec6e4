#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "notify/request.h"

namespace quillo {
namespace {

Json daily_request() {
  return Json{{"identifier", "a"},
              {"title", "t"},
              {"body", "b"},
              {"data", "{}"},
              {"trigger", {{"type", "daily"}, {"hour", 9}, {"minute", 5}}}};
}

Request request_with(Trigger trigger) {
  return Request{"id", "title", "body", "data", trigger};
}

// --- Decoding ---

struct DecodeCase {
  const char* name;
  Json value;
  bool decodes;
  const char* error_part = "";
};

TEST(NotifyRequest, DecodesTheObjectAndArrayFormsAndRejectsWhatDoesNotFit) {
  Json with_subtitle = daily_request();
  with_subtitle["subtitle"] = "ignored";
  Json null_body = daily_request();
  null_body["body"] = nullptr;
  Json without_data = daily_request();
  without_data.erase("data");
  const auto trigger = [](Json t) {
    Json r = daily_request();
    r["trigger"] = std::move(t);
    return r;
  };
  const DecodeCase cases[] = {
      {"object", daily_request(), true},
      {"extra key", with_subtitle, true},
      {"array", Json::array({"a", "t", "b", "{}", {{"type", "date"}, {"date", 5}}}), true},
      {"array of four", Json::array({"a", "t", "b", "{}"}), false, "struct Request with 5 elements"},
      {"not a record", Json("a"), false, "struct Request"},
      {"null body", null_body, false, "expected a string"},
      {"missing data", without_data, false, "missing field `data`"},
      {"trigger array form", trigger(Json::array({"weekly", 2, 9, 0})), true},
      {"trigger array too short", trigger(Json::array({"weekly", 2, 9})), false,
       "Trigger::Weekly with 3 elements"},
      {"other variant's keys ignored", trigger({{"type", "date"}, {"date", 1.5}, {"hour", 99}}), true},
      {"monthly", trigger({{"type", "monthly"}}), false, "`date`, `daily`, `weekly`"},
      {"type is a number", trigger({{"type", 5}}), false, "variant identifier"},
      {"type missing", trigger({{"hour", 1}}), false, "missing field `type`"},
      {"variant field missing", trigger({{"type", "daily"}, {"hour", 1}}), false, "missing field `minute`"},
      {"hour 255", trigger({{"type", "daily"}, {"hour", 255}, {"minute", 0}}), true},
      {"hour 256", trigger({{"type", "daily"}, {"hour", 256}, {"minute", 0}}), false, "u8"},
      {"hour negative", trigger({{"type", "daily"}, {"hour", -1}, {"minute", 0}}), false, "u8"},
      {"hour with a fraction", trigger({{"type", "daily"}, {"hour", 1.5}, {"minute", 0}}), false, "u8"},
      {"date as text", trigger({{"type", "date"}, {"date", "soon"}}), false, "f64"},
  };
  for (const DecodeCase& c : cases) {
    const auto decoded = request_from_json(c.value);
    EXPECT_EQ(decoded.ok(), c.decodes) << c.name;
    if (!decoded.ok()) {
      EXPECT_NE(decoded.error().find(c.error_part), std::string::npos) << c.name << ": " << decoded.error();
    }
  }
}

TEST(NotifyRequest, ArrayFormsFillTheFieldsInOrder) {
  const auto decoded =
      request_from_json(Json::array({"id", "T", "B", "D", Json::array({"weekly", 7, 23, 59})}));
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  EXPECT_EQ(decoded->identifier, "id");
  EXPECT_EQ(decoded->title, "T");
  EXPECT_EQ(decoded->body, "B");
  EXPECT_EQ(decoded->data, "D");
  EXPECT_EQ(decoded->trigger.type, Trigger::Type::weekly);
  EXPECT_EQ(decoded->trigger.weekday, 7);
  EXPECT_EQ(decoded->trigger.hour, 23);
  EXPECT_EQ(decoded->trigger.minute, 59);
}

// --- The acceptance rule ---

TEST(NotifyRequest, AcceptanceRule) {
  const double now = 1'760'000'000'000.0;
  const auto repeat = [](std::string_view unit, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i)
      out += unit;
    return out;
  };
  const auto with = [&](auto change) {
    Request r = request_with(Trigger{Trigger::Type::daily, 0, 0, 9, 0});
    change(r);
    return r;
  };
  struct Case {
    const char* name;
    Request request;
    bool accepted;
  };
  const auto date = [](double d) { return Trigger{Trigger::Type::date, d, 0, 0, 0}; };
  const auto daily = [](uint8_t h, uint8_t m) { return Trigger{Trigger::Type::daily, 0, 0, h, m}; };
  const auto weekly = [](uint8_t w, uint8_t h, uint8_t m) {
    return Trigger{Trigger::Type::weekly, 0, w, h, m};
  };
  const Case cases[] = {
      {"empty identifier", with([](Request& r) { r.identifier.clear(); }), false},
      {"identifier of 200", with([&](Request& r) { r.identifier = repeat("x", 200); }), true},
      {"identifier of 201", with([&](Request& r) { r.identifier = repeat("x", 201); }), false},
      {"identifier of 200 three-byte characters",
       with([&](Request& r) { r.identifier = repeat("\u20ac", 200); }), true},
      {"title of 200", with([&](Request& r) { r.title = repeat("\u00e9", 200); }), true},
      {"title of 201", with([&](Request& r) { r.title = repeat("x", 201); }), false},
      {"body of 1000", with([&](Request& r) { r.body = repeat("x", 1000); }), true},
      {"body of 1001", with([&](Request& r) { r.body = repeat("x", 1001); }), false},
      {"empty title, body and data", with([](Request& r) { r.title = r.body = r.data = ""; }), true},
      {"data of 4000 bytes", with([&](Request& r) { r.data = repeat("x", 4000); }), true},
      {"data of 4001 bytes", with([&](Request& r) { r.data = repeat("x", 4001); }), false},
      {"data of 4002 bytes in 1334 characters", with([&](Request& r) { r.data = repeat("\u20ac", 1334); }),
       false},
      {"date equal to now", request_with(date(now)), false},
      {"date a millisecond later", request_with(date(now + 1)), true},
      {"date in the past", request_with(date(now - 60'000)), false},
      {"date not finite", request_with(date(std::numeric_limits<double>::infinity())), false},
      {"date not a number", request_with(date(std::nan(""))), false},
      {"daily 23:59", request_with(daily(23, 59)), true},
      {"daily hour 24", request_with(daily(24, 0)), false},
      {"daily minute 60", request_with(daily(0, 60)), false},
      {"daily hour 200", request_with(daily(200, 0)), false},
      {"weekly weekday 0", request_with(weekly(0, 9, 0)), false},
      {"weekly weekday 1", request_with(weekly(1, 9, 0)), true},
      {"weekly weekday 7", request_with(weekly(7, 9, 0)), true},
      {"weekly weekday 8", request_with(weekly(8, 9, 0)), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(validate_request(c.request, now), c.accepted) << c.name;
}

TEST(NotifyRequest, CurrentTimeIsWholeMillisecondsAndNeverBefore1970) {
  using namespace std::chrono;
  EXPECT_EQ(current_time_ms(WallTime(microseconds(1'760'000'000'000'999))), 1'760'000'000'000.0);
  EXPECT_EQ(current_time_ms(WallTime(milliseconds(-5))), 0.0);
}

// --- Text forms ---

std::string compact(const Json& value) {
  return value.dump();
}

TEST(NotifyRequest, UserInfoHoldsDataAndTriggerAsCompactJsonInKeyOrder) {
  Request r = request_with(Trigger{Trigger::Type::daily, 0, 0, 9, 0});
  r.data = "{}";
  EXPECT_EQ(user_info_for(r),
            Json({{"quillo", R"({"data":"{}","trigger":{"hour":9,"minute":0,"type":"daily"}})"}}));
  r.trigger = Trigger{Trigger::Type::weekly, 0, 2, 7, 30};
  r.data = "\"<\u00e9>\"\n";
  EXPECT_EQ(user_info_for(r)["quillo"],
            "{\"data\":\"\\\"<\u00e9>\\\"\\n\",\"trigger\":{\"hour\":7,\"minute\":30,\"type\":\"weekly\","
            "\"weekday\":2}}");
  r.trigger = Trigger{Trigger::Type::date, 1'760'000'000'000.0, 0, 0, 0};
  EXPECT_EQ(user_info_for(r)["quillo"],
            "{\"data\":\"\\\"<\u00e9>\\\"\\n\",\"trigger\":{\"date\":1760000000000.0,\"type\":\"date\"}}");
}

NotificationRequest notification(Json user_info) {
  return NotificationRequest{"n1", "Now title", "Now body", std::move(user_info), CalendarTrigger{}};
}

TEST(NotifyRequest, ReadsBackOnlyItsOwnNotifications) {
  struct Case {
    const char* name;
    Json user_info;
    std::optional<std::string> data;  // none: not Quillo's
  };
  const std::string trigger = R"("trigger":{"type":"date","date":5})";
  const Case cases[] = {
      {"own", {{"quillo", "{\"data\":\"x\"," + trigger + "}"}}, "x"},
      {"white space around", {{"quillo", " {\"data\":\"x\"," + trigger + "}\n"}}, "x"},
      {"array trigger", {{"quillo", R"({"data":"x","trigger":["daily",1,2]})"}}, "x"},
      {"data an object", {{"quillo", R"({"data":{"a":1},)" + trigger + "}"}}, "{}"},
      {"data missing", {{"quillo", "{" + trigger + "}"}}, "{}"},
      {"no entry", {{"other", "x"}}, std::nullopt},
      {"entry not text", {{"quillo", 5}}, std::nullopt},
      {"not JSON", {{"quillo", "{"}}, std::nullopt},
      {"text after the value", {{"quillo", "{\"data\":\"x\"," + trigger + "} x"}}, std::nullopt},
      {"no trigger", {{"quillo", R"({"data":"x"})"}}, std::nullopt},
      {"trigger of a wrong type", {{"quillo", R"({"data":"x","trigger":{"type":"yearly"}})"}}, std::nullopt},
      {"user info not a dictionary", Json::array(), std::nullopt},
  };
  for (const Case& c : cases) {
    const auto request = request_from_notification(notification(c.user_info));
    ASSERT_EQ(request.has_value(), c.data.has_value()) << c.name;
    if (!request) continue;
    EXPECT_EQ(request->data, *c.data) << c.name;
    EXPECT_EQ(request->identifier, "n1");
    EXPECT_EQ(request->title, "Now title");
    EXPECT_EQ(request->body, "Now body");
  }
}

TEST(NotifyRequest, ListAnswerKeepsFieldOrderAndTheDecimalPointOnDates) {
  const std::vector<Request> requests = {
      {"a", "T", "B", "D", Trigger{Trigger::Type::date, 1'760'000'000'000.0, 0, 0, 0}},
      {"b", "", "", "", Trigger{Trigger::Type::daily, 0, 0, 9, 5}},
      {"c", "\u00e9", "<b>", "{}", Trigger{Trigger::Type::weekly, 0, 1, 7, 30}},
      {"d", "", "", "", Trigger{Trigger::Type::date, 1.5, 0, 0, 0}},
  };
  EXPECT_EQ(
      requests_to_list_text(requests),
      R"([{"identifier":"a","title":"T","body":"B","data":"D","trigger":{"type":"date","date":1760000000000.0}},)"
      R"({"identifier":"b","title":"","body":"","data":"","trigger":{"type":"daily","hour":9,"minute":5}},)"
      "{\"identifier\":\"c\",\"title\":\"\u00e9\",\"body\":\"<b>\",\"data\":\"{}\","
      R"("trigger":{"type":"weekly","weekday":1,"hour":7,"minute":30}},)"
      R"({"identifier":"d","title":"","body":"","data":"","trigger":{"type":"date","date":1.5}}])");
  EXPECT_EQ(requests_to_list_text({}), "[]");
}

TEST(NotifyRequest, ResponsePayloadHasItsKeysInByteOrder) {
  const Request daily{"a", "T", "B", "D", Trigger{Trigger::Type::daily, 0, 0, 9, 5}};
  EXPECT_EQ(
      compact(response_payload(daily)),
      R"({"body":"B","data":"D","identifier":"a","title":"T","trigger":{"hour":9,"minute":5,"type":"daily"}})");
  const Request once{"a", "T", "B", "D", Trigger{Trigger::Type::date, 2000.0, 0, 0, 0}};
  EXPECT_EQ(compact(response_payload(once)["trigger"]), R"({"date":2000.0,"type":"date"})");
  const Request broken{"a", "T", "B", "D", Trigger{Trigger::Type::date, std::nan(""), 0, 0, 0}};
  EXPECT_EQ(compact(response_payload(broken)["trigger"]), R"({"date":null,"type":"date"})");
}

}  // namespace
}  // namespace quillo
