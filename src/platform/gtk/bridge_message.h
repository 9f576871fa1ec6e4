#pragma once
// What travels over the page bridge: the relay's request, the answer text, the event delivery script, and
// the page bridge's own event commands.

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace quillo::gtk {

struct BridgeRequest {
  std::string command;
  Json args = Json::object();
  std::string url;  // the calling page's location, as the relay saw it
};

// The relay's message: {"command": text, "args": any, "url": text}.
Result<BridgeRequest> parse_bridge_request(std::string_view text);

// JSON text of an answer value, ASCII only, so it passes through any script or message unchanged.
std::string json_text(const Json& value);

// The script that hands one event to the page bridge in a page's main world.
std::string delivery_script(std::string_view event, const Json& payload);

// The page bridge's own commands.
struct EventRequest {
  enum class Kind { listen, unlisten, emit, emit_to };
  Kind kind = Kind::listen;
  std::string event;
  std::string target;  // emit_to: the window label
  Json payload;        // emit, emit_to
};

bool is_event_command(std::string_view command);
// Decodes the arguments of an event command: `event` (text) for all, `target` (text) for emit_to, and an
// optional `payload` (null when absent) for emit and emit_to.
Result<EventRequest> decode_event_request(const IpcCall& call);

}  // namespace quillo::gtk
