#include "platform/gtk/bridge_message.h"

#include "support/json_depth.h"

namespace quillo::gtk {
namespace {

Error invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  return make_error("invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                    "`: " + std::string(reason));
}

Result<std::string> text_arg(const IpcCall& call, const char* key) {
  const Json& args = call.args;
  const auto it = args.is_object() ? args.find(key) : args.end();
  if (!args.is_object() || it == args.end())
    return invalid_args(key, call.command, "command " + call.command + " missing required key " + key);
  if (!it->is_string()) return invalid_args(key, call.command, "expected a string");
  return it->get<std::string>();
}

}  // namespace

Result<BridgeRequest> parse_bridge_request(std::string_view text) {
  // Refused before parsing: the parsed value would be copied, compared and written recursively.
  if (!json_depth_within(text)) return make_error("bridge message nested too deeply");
  Json message = Json::parse(text.begin(), text.end(), nullptr, false);
  if (message.is_discarded() || !message.is_object())
    return make_error("bridge message is not a JSON object");
  const auto command = message.find("command");
  const auto url = message.find("url");
  if (command == message.end() || !command->is_string())
    return make_error("bridge message without a command");
  if (url == message.end() || !url->is_string()) return make_error("bridge message without a URL");
  // Every text that names the command (rejections, logs) would end at the NUL.
  if (command->get_ref<const std::string&>().find('\0') != std::string::npos)
    return make_error("bridge message with a NUL in its command name");
  BridgeRequest request;
  request.command = command->get<std::string>();
  request.url = url->get<std::string>();
  if (const auto args = message.find("args"); args != message.end()) request.args = std::move(*args);
  return request;
}

std::string json_text(const Json& value) {
  return value.dump(-1, ' ', true, Json::error_handler_t::replace);
}

std::string delivery_script(std::string_view event, const Json& payload) {
  return "window.__QUILLO__&&window.__QUILLO__.deliver(" + json_text(Json(std::string(event))) + "," +
         json_text(payload) + ");";
}

bool is_event_command(std::string_view command) {
  return command == "listen" || command == "unlisten" || command == "emit" || command == "emit_to";
}

Result<EventRequest> decode_event_request(const IpcCall& call) {
  EventRequest request;
  if (call.command == "listen") {
    request.kind = EventRequest::Kind::listen;
  } else if (call.command == "unlisten") {
    request.kind = EventRequest::Kind::unlisten;
  } else if (call.command == "emit") {
    request.kind = EventRequest::Kind::emit;
  } else if (call.command == "emit_to") {
    request.kind = EventRequest::Kind::emit_to;
  } else {
    return make_error("Command " + call.command + " not found");
  }
  auto event = text_arg(call, "event");
  if (!event) return Error{event.error()};
  if (event->empty()) return invalid_args("event", call.command, "the event name is empty");
  request.event = std::move(*event);
  if (request.kind == EventRequest::Kind::emit_to) {
    auto target = text_arg(call, "target");
    if (!target) return Error{target.error()};
    request.target = std::move(*target);
  }
  if (request.kind == EventRequest::Kind::emit || request.kind == EventRequest::Kind::emit_to) {
    if (call.args.contains("payload")) request.payload = call.args["payload"];
  }
  return request;
}

}  // namespace quillo::gtk
