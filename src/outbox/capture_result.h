#pragma once
// The web app's verdict on a delivered note (command `capture_result`).

#include "app/app.h"
#include "state/quil.h"

namespace quillo {

// The argument `result`: `id` and `ok` required, `reason` optional or null, other keys skipped.
Result<CaptureResult> decode_capture_result(const Json& value);
// Applies the verdict, refreshes the tray line, then the follow-up (next delivery step or giving the words
// back to the bar).
void apply_capture_result(App& app, const CaptureResult& result);

}  // namespace quillo
