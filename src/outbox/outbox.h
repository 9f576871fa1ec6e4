#pragma once
// The outbox: notes on disk until the web app takes them.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "app/command.h"
#include "state/app_state.h"
#include "state/quil.h"

namespace quillo {

// Reads "outbox.json" at start (moving an unreadable file aside).
Outbox load_outbox(std::optional<std::filesystem::path> path);
// One delivery step.
void send_next_outbox_record(App& app);
// Releases every record (holds, schedules, tries), then one delivery step.
void make_outbox_due_now(App& app);
// Body of the delivery thread; never returns.
[[noreturn]] void outbox_delivery_loop(App& app);
// Commands `bar_submit` and `capture_result`.
std::vector<Command> outbox_commands();

}  // namespace quillo
