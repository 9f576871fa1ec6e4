#include "main/invoke_handler.h"

#include <algorithm>

#include "bar/bar.h"
#include "capture/capture.h"
#include "main/core_commands.h"
#include "notify/notify.h"
#include "outbox/outbox.h"
#include "shortcuts/shortcuts.h"

namespace quillo {

std::vector<Command> routing_table() {
  std::vector<Command> table = core_commands();
  for (const std::vector<Command>& more :
       {bar_commands(), outbox_commands(), capture_commands(), notify_commands(), shortcut_commands()})
    table.insert(table.end(), more.begin(), more.end());
  return table;
}

bool invoke_handler(App& app, const std::vector<Command>& table, const IpcCall& call,
                    const IpcResolver& resolve) {
  const auto command =
      std::find_if(table.begin(), table.end(), [&](const Command& c) { return c.name == call.command; });
  if (command == table.end()) return false;
  if (command->start)
    command->start(app, call.args, resolve);
  else
    resolve(command->run(app, call.args));
  return true;
}

void handle_ipc(App& app, const std::vector<Command>& table, const IpcCall& call,
                const IpcResolver& resolve) {
  if (!invoke_handler(app, table, call, resolve))
    resolve(make_error("Command " + call.command + " not found"));
}

}  // namespace quillo
