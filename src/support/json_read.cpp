#include "support/json_read.h"

#include <limits>
#include <set>

#include "support/json_depth.h"

namespace quillo {

Result<Json> parse_json_strict(std::string_view text) {
  // The parser skips a leading byte-order mark and stops at a NUL byte as if the text ended there; neither is
  // white space, so both make the text something other than one JSON value.
  if (text.starts_with("\xEF\xBB\xBF")) return make_error("invalid JSON: byte-order mark before the value");
  if (text.find('\0') != std::string_view::npos) return make_error("invalid JSON: NUL byte in the text");
  if (!json_depth_within(text)) return make_error("invalid JSON: nested too deeply");
  // nlohmann keeps the last of two equal keys; the callback sees every key first and flags repeats.
  std::vector<std::set<std::string>> open_objects;
  bool duplicate = false;
  auto callback = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        open_objects.emplace_back();
        break;
      case Json::parse_event_t::key:
        if (!open_objects.empty() && !open_objects.back().insert(parsed.get<std::string>()).second)
          duplicate = true;
        break;
      case Json::parse_event_t::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      default:
        break;
    }
    return true;
  };
  Json value = Json::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/false);
  if (value.is_discarded()) return make_error("invalid JSON");
  if (duplicate) return make_error("duplicate key in JSON object");
  return value;
}

std::string describe_json(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::string:
      return "string " + value.dump();
    case Json::value_t::number_integer:
      return "integer `" + value.dump() + "`";
    case Json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

namespace {
Error invalid_type(const Json& value, std::string_view expected) {
  return make_error("invalid type: " + describe_json(value) + ", expected " + std::string(expected));
}
}  // namespace

Result<std::string> decode_string(const Json& value) {
  if (!value.is_string()) return invalid_type(value, "a string");
  return value.get<std::string>();
}

Result<bool> decode_bool(const Json& value) {
  if (!value.is_boolean()) return invalid_type(value, "a boolean");
  return value.get<bool>();
}

Result<double> decode_number(const Json& value) {
  if (!value.is_number()) return invalid_type(value, "f64");
  return value.get<double>();
}

Result<uint64_t> decode_u64(const Json& value) {
  if (!value.is_number_unsigned()) return invalid_type(value, "u64");
  return value.get<uint64_t>();
}

Result<uint32_t> decode_u32(const Json& value) {
  if (!value.is_number_unsigned() || value.get<uint64_t>() > std::numeric_limits<uint32_t>::max())
    return invalid_type(value, "u32");
  return static_cast<uint32_t>(value.get<uint64_t>());
}

Result<std::vector<std::string>> decode_string_list(const Json& value) {
  if (!value.is_array()) return invalid_type(value, "a sequence");
  std::vector<std::string> out;
  out.reserve(value.size());
  for (const Json& item : value) {
    if (!item.is_string()) return invalid_type(item, "a string");
    out.push_back(item.get<std::string>());
  }
  return out;
}

Result<std::unordered_map<std::string, std::string>> decode_string_map(const Json& value) {
  if (!value.is_object()) return invalid_type(value, "a map");
  std::unordered_map<std::string, std::string> out;
  for (const auto& [key, item] : value.items()) {
    if (!item.is_string()) return invalid_type(item, "a string");
    out.emplace(key, item.get<std::string>());
  }
  return out;
}

FieldReader::FieldReader(const Json& value, std::string_view record_name) {
  if (value.is_object()) {
    object_ = &value;
  } else {
    error_ = "invalid type: " + describe_json(value) + ", expected " + std::string(record_name);
  }
}

template <class T, class Decode>
void FieldReader::read(std::string_view key, T& out, bool required, Decode decode) {
  if (!error_.empty()) return;
  const auto it = object_->find(key);
  if (it == object_->end()) {
    if (required) error_ = "missing field `" + std::string(key) + "`";
    return;
  }
  auto decoded = decode(*it);
  if (!decoded) {
    error_ = decoded.error() + " at `" + std::string(key) + "`";
    return;
  }
  out = std::move(decoded).value();
}

void FieldReader::required(std::string_view key, std::string& out) { read(key, out, true, decode_string); }
void FieldReader::required(std::string_view key, bool& out) { read(key, out, true, decode_bool); }
void FieldReader::required(std::string_view key, uint64_t& out) { read(key, out, true, decode_u64); }
void FieldReader::optional(std::string_view key, std::string& out) { read(key, out, false, decode_string); }
void FieldReader::optional(std::string_view key, bool& out) { read(key, out, false, decode_bool); }
void FieldReader::optional(std::string_view key, uint32_t& out) { read(key, out, false, decode_u32); }
void FieldReader::optional(std::string_view key, std::vector<std::string>& out) {
  read(key, out, false, decode_string_list);
}
void FieldReader::optional(std::string_view key, std::unordered_map<std::string, std::string>& out) {
  read(key, out, false, decode_string_map);
}
void FieldReader::optional(std::string_view key, std::optional<std::string>& out) {
  read(key, out, false, [](const Json& value) -> Result<std::optional<std::string>> {
    if (value.is_null()) return std::optional<std::string>();
    auto text = decode_string(value);
    if (!text) return Error{text.error()};
    return std::optional<std::string>(std::move(text).value());
  });
}

Result<void> FieldReader::finish() const {
  if (!error_.empty()) return make_error(error_);
  return {};
}

}  // namespace quillo
