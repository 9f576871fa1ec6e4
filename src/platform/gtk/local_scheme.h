#pragma once
// quillo://localhost/<path>: the local pages, served from the compiled-in asset table.

#include <webkit2/webkit2.h>

namespace quillo::gtk {

void register_local_scheme(WebKitWebContext* context);

}  // namespace quillo::gtk
