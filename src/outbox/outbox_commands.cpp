/*
 * Registers the two outbox commands; each decodes its one named argument first, turns a decoding
 * failure into an Error answer, and only then calls the handler.
 */
#include "outbox/bar_submit.h"
#include "outbox/capture_result.h"
#include "outbox/outbox.h"

namespace quillo {

std::vector<Command> outbox_commands() {
  return {
      {"bar_submit",
       [](App& app, const Json& args) -> IpcAnswer {
         auto text = arg(args, "text", "bar_submit", decode_string);
         if (!text) return Error{text.error()};
         return Json(bar_submit(app, *text));
       }},
      {"capture_result",
       [](App& app, const Json& args) -> IpcAnswer {
         auto result = arg(args, "result", "capture_result", decode_capture_result);
         if (!result) return Error{result.error()};
         apply_capture_result(app, *result);
         // Applying a verdict yields nothing to report, so the page gets JSON null.
         return Json(nullptr);
       }},
  };
}

}  // namespace quillo
