/*
 * Builds a script that calls the web app's dispatch function with an event name and a JSON
 * payload, and evaluates it in window `main`. dispatch_text assembles the head, the name, the name
 * terminator, the compact JSON and the tail. The two dispatch functions only hand a finished
 * script to the platform.
 */
#include "app/dispatch_channel.h"

#include "app/windows.h"
#include "support/json_write.h"

namespace quillo {

namespace {
constexpr std::string_view kHead = "window.__quilloDesktop && window.__quilloDesktop.dispatch('";
}  // namespace

std::string_view dispatch_text_head() {
  return kHead;
}

std::string dispatch_text(std::string_view name, const Json& payload) {
  // This is a rough size guess to spare reallocations. Each object member adds its key, 4 more
  // characters, and its string length or 24 for any other value. For example, {"a":"xy"} adds
  // 1+4+2 = 7.
  size_t estimate = kHead.size() + name.size() + 8;
  if (payload.is_object())
    for (const auto& [key, member] : payload.items())
      estimate += key.size() + 4 + (member.is_string() ? member.get_ref<const std::string&>().size() : 24);
  std::string text;
  text.reserve(estimate);
  text += kHead;
  text += name;
  text += kDispatchTextNameEnd;
  append_compact_json(text, payload);
  text += kDispatchTextEnd;
  return text;
}

void dispatch_to_web_app(App& app, std::string_view name, const Json& payload) {
  app.platform.eval_script(kMainWindow, dispatch_text(name, payload));
}

void dispatch_text_to_web_app(App& app, std::string text) {
  app.platform.eval_script(kMainWindow, std::move(text));
}

}  // namespace quillo
