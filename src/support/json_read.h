#pragma once
// The one set of JSON reading rules used for every record the application reads (state files and command
// arguments): exactly one value with only white space around it, no key twice in an object, and typed fields
// whose wrong type, or null where null is not allowed, fails the whole record.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/result.h"

namespace quillo {

using Json = nlohmann::json;

// Parses one JSON value. Fails on empty text, anything but white space around the value (a byte-order mark
// or a NUL byte included), invalid UTF-8, duplicate keys and nesting deeper than kMaxJsonDepth.
Result<Json> parse_json_strict(std::string_view text);

// Decoders for the field types records use. The error text is the reason, e.g.
// "invalid type: string \"x\", expected a boolean".
Result<std::string> decode_string(const Json& value);
Result<bool> decode_bool(const Json& value);
Result<double> decode_number(const Json& value);
Result<uint64_t> decode_u64(const Json& value);
Result<uint32_t> decode_u32(const Json& value);
Result<std::vector<std::string>> decode_string_list(const Json& value);
Result<std::unordered_map<std::string, std::string>> decode_string_map(const Json& value);

// Describes a value the way the error texts name it: null, a boolean `true`, a string "x", a map, ...
std::string describe_json(const Json& value);

// Reads the fields of one record object. Keys that are not asked for are skipped. The first failure is kept
// and later reads do nothing; finish() reports it.
class FieldReader {
 public:
  FieldReader(const Json& value, std::string_view record_name);

  // A key that must be present (null is a wrong type).
  void required(std::string_view key, std::string& out);
  void required(std::string_view key, bool& out);
  void required(std::string_view key, uint64_t& out);
  // A key that may be missing (out keeps its default); null is a wrong type.
  void optional(std::string_view key, std::string& out);
  void optional(std::string_view key, bool& out);
  void optional(std::string_view key, uint32_t& out);
  void optional(std::string_view key, std::vector<std::string>& out);
  void optional(std::string_view key, std::unordered_map<std::string, std::string>& out);
  // A key that may be missing or null (both give none).
  void optional(std::string_view key, std::optional<std::string>& out);

  Result<void> finish() const;

 private:
  template <class T, class Decode>
  void read(std::string_view key, T& out, bool required, Decode decode);

  const Json* object_ = nullptr;
  std::string error_;
};

}  // namespace quillo
