#pragma once
// Which window and page may call which command: the table resolved at build time from capabilities/.

#include <string_view>

#include "support/result.h"

namespace quillo {

// A page is local when its URL is on the local pages' own origin, quillo://localhost/..., and on no other.
bool is_local_page_url(std::string_view url);

// Allowed, or the rejection "Command NAME not allowed by ACL".
Result<void> check_permission(std::string_view command, std::string_view window_label, std::string_view url);

}  // namespace quillo
