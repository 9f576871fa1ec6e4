#pragma once
// Waiting for a page to draw: it is asked, in the bridge's isolated world, for the second animation frame
// from now; by then a frame holding everything the page was sent before the question has been drawn.

#include <webkit2/webkit2.h>

#include <functional>

namespace quillo::gtk {

// `done` runs on the main thread: true once that frame came, false when the page could not answer (it was
// replaced, or its web process ended). A page out of sight draws no frames: the answer waits until it shows.
void when_page_drawn(WebKitWebView* view, std::function<void(bool drawn)> done);

}  // namespace quillo::gtk
