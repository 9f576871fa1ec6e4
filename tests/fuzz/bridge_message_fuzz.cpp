// The page bridge's message as it arrives from a page: read, judged and, for the event commands, decoded
// and delivered as a script, without a crash; a command read never holds a NUL.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/gtk/bridge_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillo::gtk;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto request = parse_bridge_request(text);
  if (!request) return 0;
  if (request->command.find('\0') != std::string::npos) std::abort();
  (void)json_text(request->args);
  quillo::IpcCall call{request->command, std::move(request->args), "bar", request->url};
  if (!is_event_command(call.command)) return 0;
  auto event = decode_event_request(call);
  if (event) (void)delivery_script(event->event, event->payload);
  return 0;
}
