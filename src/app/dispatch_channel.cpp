#include "app/dispatch_channel.h"

#include "app/windows.h"
#include "support/json_write.h"

namespace quillo {

std::string dispatch_text(std::string_view name, const Json& payload) {
  constexpr std::string_view head = "window.__quilloDesktop && window.__quilloDesktop.dispatch('";
  size_t estimate = head.size() + name.size() + 8;
  if (payload.is_object())
    for (const auto& [key, member] : payload.items())
      estimate += key.size() + 4 + (member.is_string() ? member.get_ref<const std::string&>().size() : 24);
  std::string text;
  text.reserve(estimate);
  text += head;
  text += name;
  text += "', ";
  append_compact_json(text, payload);
  text += ");";
  return text;
}

void dispatch_to_web_app(App& app, std::string_view name, const Json& payload) {
  app.platform.eval_script(kMainWindow, dispatch_text(name, payload));
}

}  // namespace quillo
