#pragma once
// Routing of page calls to the application's commands.

#include <vector>

#include "app/command.h"

namespace quillo {

// Every command with a body: the core's, the bar's and the outbox's.
std::vector<Command> routing_table();

// Runs the command named by the call (exact, case-sensitive match) and answers through `resolve`. Answers
// false, without resolving, when no command has that name.
bool invoke_handler(App& app, const std::vector<Command>& table, const IpcCall& call,
                    const IpcResolver& resolve);

// The platform's ipc hook: invoke_handler, and "Command NAME not found" for a name it does not know.
void handle_ipc(App& app, const std::vector<Command>& table, const IpcCall& call, const IpcResolver& resolve);

}  // namespace quillo
