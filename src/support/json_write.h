#pragma once
// Compact JSON text as every writer of the application needs it: no white space, object keys in the order
// the value holds them (ascending for nlohmann::json), and strings escaping only the quotation mark, the
// backslash and control characters, every other character written as UTF-8.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quillo {

// Appends `text` as a JSON string. Text that is not valid UTF-8 gets replacement characters.
void append_json_string(std::string& out, std::string_view text);
// Appends `value` as compact JSON text. Long strings (a base64 payload) are copied in runs.
void append_compact_json(std::string& out, const nlohmann::json& value);

}  // namespace quillo
