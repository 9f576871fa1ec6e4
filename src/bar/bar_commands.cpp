/*
 * Provides the bar page's commands. bar_show and bar_hide post to the main thread and answer null;
 * bar_resize sets window `bar` to the fixed width and a clamped height; bar_state answers the
 * platform name and the UI with all texts.
 */
#include "bar/bar.h"
#include "panel/placement.h"
#include "state/state.h"

namespace quillo {

std::vector<Command> bar_commands() {
  return {
      {"bar_show",
       [](App& app, const Json&) -> IpcAnswer {
         show_bar(app);
         return Json(nullptr);
       }},
      {"bar_hide",
       [](App& app, const Json&) -> IpcAnswer {
         hide_bar(app);
         return Json(nullptr);
       }},
      {"bar_resize",
       [](App& app, const Json& args) -> IpcAnswer {
         // A missing or non-number height answers the error. A window not yet made is skipped, and
         // the answer is still null.
         auto height = arg(args, "height", "bar_resize", decode_number);
         if (!height) return Error{height.error()};
         if (app.platform.window_exists(kBarWindow))
           (void)app.platform.set_inner_size(kBarWindow, kBarWidth, bar_height_for(*height));
         return Json(nullptr);
       }},
      {"bar_state",
       [](App& app, const Json&) -> IpcAnswer {
         // Before any state exists, the answer carries default UI values.
         const Ui ui = app.state ? ui_snapshot(*app.state) : Ui{};
         Json answer = Json::object();
         answer["platform"] = "linux";
         answer["ui"] = ui_to_value(ui_with_all_texts(ui));
         return answer;
       }},
  };
}

}  // namespace quillo
