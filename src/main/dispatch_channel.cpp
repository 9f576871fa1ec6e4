#include "main/dispatch_channel.h"

#include "main/main_window.h"

namespace quillo {

std::string dispatch_text(std::string_view name, const Json& payload) {
  // Objects come out with their keys in ascending order; strings escape only quotes, backslashes and
  // control characters and keep every other character as UTF-8.
  const std::string json = payload.dump(-1, ' ', false, Json::error_handler_t::replace);
  return "window.__quilloDesktop && window.__quilloDesktop.dispatch('" + std::string(name) + "', " + json +
         ");";
}

void dispatch_to_web_app(App& app, std::string_view name, const Json& payload) {
  app.platform.eval_script(kMainWindow, dispatch_text(name, payload));
}

}  // namespace quillo
