#pragma once
// The content type that the local pages' server sends for a file.

#include <string>
#include <string_view>

namespace quillo {

// By the key's extension, case-insensitively; text types carry "; charset=utf-8". Unknown extensions are
// "application/octet-stream".
std::string content_type_for(std::string_view key);

}  // namespace quillo
