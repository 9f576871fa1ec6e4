#include "platform/gtk/page_drawn.h"

#include <memory>
#include <utility>

#include "platform/gtk/bridge_scripts.h"
#include "platform/gtk/glib_handles.h"

namespace quillo::gtk {
namespace {

// The first frame callback comes before the frame that shows what the page was sent, the second after it.
constexpr const char* kTwoFrames =
    "return new Promise((drawn) => requestAnimationFrame(() => requestAnimationFrame(() => drawn(true))));";

using Done = std::function<void(bool)>;

void on_answer(GObject* view, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<Done> done(static_cast<Done*>(data));
  GError* error = nullptr;
  const GObjectPtr<JSCValue> value(
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error));
  const GErrorPtr failed(error);
  (*done)(!failed);
}

}  // namespace

void when_page_drawn(WebKitWebView* view, std::function<void(bool drawn)> done) {
  auto data = std::make_unique<Done>(std::move(done));
  webkit_web_view_call_async_javascript_function(view, kTwoFrames, -1, nullptr, kBridgeWorld, nullptr,
                                                 nullptr, on_answer, data.release());
}

}  // namespace quillo::gtk
