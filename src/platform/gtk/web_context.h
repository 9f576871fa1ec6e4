#pragma once
// The one WebKit context of the application: the local pages' scheme, web process settings for a small
// footprint, the sandbox, and the test build's trusted certificate.

#include <webkit2/webkit2.h>

#include "platform/gtk/glib_handles.h"
#include "support/result.h"

namespace quillo::gtk {

Result<GObjectPtr<WebKitWebContext>> make_web_context();

// Settings shared by every webview: no developer tools, no back-forward cache, no GPU compositing.
void apply_lean_settings(WebKitSettings* settings);

}  // namespace quillo::gtk
