#include "platform/gtk/bridge_message.h"

#include <gtest/gtest.h>

namespace quillo::gtk {
namespace {

TEST(BridgeRequest, ReadsTheRelayMessage) {
  auto request = parse_bridge_request(
      R"({"command":"bar_resize","args":{"height":90},"url":"quillo://localhost/bar.html"})");
  ASSERT_TRUE(request) << request.error();
  EXPECT_EQ(request->command, "bar_resize");
  EXPECT_EQ(request->args, Json({{"height", 90}}));
  EXPECT_EQ(request->url, "quillo://localhost/bar.html");
}

TEST(BridgeRequest, MissingArgumentsAreAnEmptyObject) {
  auto request = parse_bridge_request(R"({"command":"bar_state","url":"quillo://localhost/bar.html"})");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->args, Json::object());
}

TEST(BridgeRequest, RefusesMalformedMessages) {
  for (const char* text :
       {"", "[]", "not json", R"({"url":"quillo://localhost/"})", R"({"command":1,"url":"x"})",
        R"({"command":"bar_state"})", R"({"command":"bar_state","url":null})"})
    EXPECT_FALSE(parse_bridge_request(text)) << text;
}

TEST(BridgeAnswer, JsonTextIsAsciiAndSurvivesBrokenUtf8) {
  EXPECT_EQ(json_text(Json("é\u2028")), R"("\u00e9\u2028")");
  EXPECT_EQ(json_text(Json(std::string("a\xff"))), R"("a\ufffd")");
}

TEST(EventDelivery, HandsTheEventToThePageBridge) {
  EXPECT_EQ(delivery_script("toast", Json({{"text", "</script>\""}})),
            R"(window.__QUILLO__&&window.__QUILLO__.deliver("toast",{"text":"</script>\""});)");
  EXPECT_EQ(delivery_script("shown", Json(nullptr)),
            R"(window.__QUILLO__&&window.__QUILLO__.deliver("shown",null);)");
}

IpcCall call(std::string command, Json args) {
  return IpcCall{std::move(command), std::move(args), "bar", "quillo://localhost/bar.html"};
}

TEST(EventCommands, DecodesEachCommand) {
  auto listen = decode_event_request(call("listen", {{"event", "ui"}}));
  ASSERT_TRUE(listen);
  EXPECT_EQ(listen->kind, EventRequest::Kind::listen);
  EXPECT_EQ(listen->event, "ui");

  auto emit = decode_event_request(call("emit", {{"event", "x"}, {"payload", {1, 2}}}));
  ASSERT_TRUE(emit);
  EXPECT_EQ(emit->kind, EventRequest::Kind::emit);
  EXPECT_EQ(emit->payload, Json({1, 2}));

  auto emit_without_payload = decode_event_request(call("emit", {{"event", "x"}}));
  ASSERT_TRUE(emit_without_payload);
  EXPECT_TRUE(emit_without_payload->payload.is_null());

  auto emit_to =
      decode_event_request(call("emit_to", {{"target", "toast"}, {"event", "x"}, {"payload", "p"}}));
  ASSERT_TRUE(emit_to);
  EXPECT_EQ(emit_to->kind, EventRequest::Kind::emit_to);
  EXPECT_EQ(emit_to->target, "toast");
  EXPECT_EQ(emit_to->payload, Json("p"));
}

TEST(EventCommands, RejectsBadArguments) {
  struct Case {
    const char* command;
    Json args;
    const char* rejection;
  };
  const Case cases[] = {
      {"listen", Json::object(),
       "invalid args `event` for command `listen`: command listen missing required key event"},
      {"unlisten", {{"event", 3}}, "invalid args `event` for command `unlisten`: expected a string"},
      {"listen", {{"event", ""}}, "invalid args `event` for command `listen`: the event name is empty"},
      {"emit_to",
       {{"event", "x"}},
       "invalid args `target` for command `emit_to`: command emit_to missing required key target"},
      {"listen", Json::array(),
       "invalid args `event` for command `listen`: command listen missing required key event"},
  };
  for (const auto& c : cases) {
    auto decoded = decode_event_request(call(c.command, c.args));
    ASSERT_FALSE(decoded) << c.command;
    EXPECT_EQ(decoded.error(), c.rejection);
  }
}

TEST(EventCommands, KnowsTheFourCommands) {
  for (const char* name : {"listen", "unlisten", "emit", "emit_to"})
    EXPECT_TRUE(is_event_command(name));
  for (const char* name : {"", "bar_show", "listen_all", "Emit"})
    EXPECT_FALSE(is_event_command(name));
}

}  // namespace
}  // namespace quillo::gtk

namespace quillo::gtk {
namespace {

std::string nested(size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

TEST(BridgeRequest, RefusesMessagesNestedTooDeeply) {
  for (const size_t depth : {size_t{50'000}, size_t{100'000}}) {
    const auto request = parse_bridge_request(R"({"command":"emit","args":{"event":"x","payload":)" +
                                              nested(depth) + R"(},"url":"quillo://localhost/bar.html"})");
    ASSERT_FALSE(request) << depth;
    EXPECT_EQ(request.error(), "bridge message nested too deeply");
  }
  const auto shallow = parse_bridge_request(R"({"command":"emit","args":{"event":"x","payload":)" +
                                            nested(100) + R"(},"url":"quillo://localhost/bar.html"})");
  ASSERT_TRUE(shallow) << shallow.error();
  auto event = decode_event_request(IpcCall{shallow->command, shallow->args, "bar", shallow->url});
  ASSERT_TRUE(event) << event.error();
  EXPECT_EQ(delivery_script("x", event->payload).size(),
            200 + std::string("window.__QUILLO__&&window.__QUILLO__.deliver(\"x\",);").size());
}

TEST(BridgeRequest, RefusesACommandNameWithANul) {
  const auto request =
      parse_bridge_request(R"({"command":"set_ui\u0000x","args":{},"url":"quillo://localhost/bar.html"})");
  ASSERT_FALSE(request);
  EXPECT_EQ(request.error(), "bridge message with a NUL in its command name");
}

}  // namespace
}  // namespace quillo::gtk
