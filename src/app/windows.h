#pragma once
// The three windows by label, and bringing window `main` forward.

#include <string_view>

#include "app/app.h"

namespace quillo {

inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kBarWindow = "bar";
inline constexpr std::string_view kToastWindow = "toast";

// Un-minimises, shows and focuses window `main`, when it exists.
void show_main_window(App& app);

}  // namespace quillo
