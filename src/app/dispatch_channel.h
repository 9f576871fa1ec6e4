#pragma once
// The one channel from native code into the web app in window `main`.

#include <string>
#include <string_view>

#include "app/app.h"

namespace quillo {

// "window.__quilloDesktop && window.__quilloDesktop.dispatch('NAME', JSON);"
std::string dispatch_text(std::string_view name, const Json& payload);
// The parts around the JSON of a dispatch text, for callers that write the JSON themselves.
std::string_view dispatch_text_head();  // followed by NAME
inline constexpr std::string_view kDispatchTextNameEnd = "', ";
inline constexpr std::string_view kDispatchTextEnd = ");";
// Evaluates the dispatch in window `main`. Callers check page_ready and that window `main` exists first.
void dispatch_to_web_app(App& app, std::string_view name, const Json& payload);
// Evaluates a dispatch text made ready beforehand, under the same conditions.
void dispatch_text_to_web_app(App& app, std::string text);

}  // namespace quillo
