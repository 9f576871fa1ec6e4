#pragma once
// One IPC command of the dispatcher's routing table, and the decoding of its arguments.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "support/json_read.h"

namespace quillo {

// A synchronous command: runs on the main thread and answers before it returns. A failed argument decoding
// answers the rejection text made by `arg` below.
struct Command {
  std::string_view name;
  std::function<IpcAnswer(App& app, const Json& args)> run;
  // An asynchronous command has this instead of `run`: it returns at once and answers through the resolver
  // later, from any thread.
  std::function<void(App& app, const Json& args, IpcResolver resolve)> start = nullptr;
};

// "invalid args `KEY` for command `NAME`: REASON"
Error invalid_args(std::string_view key, std::string_view command, std::string_view reason);

// Takes argument `key` of `command` from the call's argument object and decodes it with `decode`
// (a function `Result<T>(const Json&)`). A missing key gives the reason
// "command NAME missing required key KEY".
template <class Decode>
auto arg(const Json& args, std::string_view key, std::string_view command, Decode decode)
    -> decltype(decode(args)) {
  const auto it = args.is_object() ? args.find(key) : args.end();
  if (!args.is_object() || it == args.end())
    return invalid_args(key, command,
                        "command " + std::string(command) + " missing required key " + std::string(key));
  auto decoded = decode(*it);
  if (!decoded) return invalid_args(key, command, decoded.error());
  return decoded;
}

}  // namespace quillo
