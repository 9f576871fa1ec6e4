#pragma once
// A finished recording from the capture bar's page (command `bar_submit_voice`).

#include <string_view>

#include "app/app.h"

namespace quillo {

// Stores the recording given as strict standard base64, turns the bar into the toast and sends it. False
// when the base64 is not strict, the recording is empty or larger than 6 MiB, or the outbox cannot keep it.
bool bar_submit_voice(App& app, std::string_view base64, std::string_view mime);

}  // namespace quillo
