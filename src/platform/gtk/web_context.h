#pragma once
// The one WebKit context of the application: the local pages' scheme, web process settings for a small
// footprint, the sandbox, and the test build's trusted certificate.

#include <gio/gio.h>

#include <webkit2/webkit2.h>
#include <filesystem>
#include <optional>

#include "platform/gtk/glib_handles.h"
#include "support/result.h"

namespace quillo::gtk {

// Sets what the web processes read from their environment. Call once, before GTK starts and before the first
// web process does: the environment is not safe to change while other threads may read it.
void prepare_web_process_environment();

// A launch context for the programs started on the user's behalf: they get the user's environment, without
// what prepare_web_process_environment() added for the web processes.
GObjectPtr<GAppLaunchContext> make_launch_context();

// Website data (cookies, storage, caches) is kept under `data_dir`/"webkit"; none: kept in memory only.
Result<GObjectPtr<WebKitWebContext>> make_web_context(const std::optional<std::filesystem::path>& data_dir);

// Settings shared by every webview: no developer tools, no back-forward cache, no GPU compositing.
void apply_lean_settings(WebKitSettings* settings);

// A view with a transparent background is composited instead (see the definition for why).
void apply_transparent_view_settings(WebKitSettings* settings);

}  // namespace quillo::gtk
