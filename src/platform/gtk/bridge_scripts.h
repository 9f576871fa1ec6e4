#pragma once
// The page bridge as the pages see it, and the relay that carries its calls to native code.
//
// The page's main world gets one global, `window.__QUILLO__` with invoke(command, args) and
// listen(event, handler). Its requests travel by window.postMessage to a relay in an isolated world, which
// alone can reach the native message handler and which reports the page's real location. Both scripts run in
// the top frame only, so a frame of another origin never gets a bridge, and the relay ignores messages that
// do not come from its own window.

#include <string_view>

namespace quillo::gtk {

// The isolated world that owns the native message handler.
inline constexpr const char* kBridgeWorld = "quillo-bridge";
// The message handler's name in that world.
inline constexpr const char* kBridgeHandler = "quillo";

// Main world, top frame, document start.
extern const std::string_view kPageBridgeScript;
// Isolated world, top frame, document start.
extern const std::string_view kRelayScript;

}  // namespace quillo::gtk
