#pragma once
// Window `main`: what may stay in it, and bringing it forward.

#include <string_view>

#include "app/windows.h"

namespace quillo {

bool is_navigation_allowed(std::string_view url);
bool is_allowed_main_page(std::string_view url);
bool is_external_scheme(std::string_view url);
void open_new_window_externally(App& app, std::string_view url);
void on_main_page_load(App& app, std::string_view url, PageLoad phase);

}  // namespace quillo
