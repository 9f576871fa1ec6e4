// The JSON reading rules: any bytes either read as one value or are refused; what reads is no deeper than
// the limit and writes out again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "support/json_depth.h"
#include "support/json_read.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = quillo::parse_json_strict(text);
  if (!value) return 0;
  const std::string written = value->dump();
  if (!quillo::json_depth_within(written)) std::abort();
  auto again = quillo::parse_json_strict(written);
  if (!again || *again != *value) std::abort();
  quillo::FieldReader reader(*value, "a record");
  std::string text_field;
  std::optional<std::string> maybe;
  std::vector<std::string> list;
  std::unordered_map<std::string, std::string> map;
  uint64_t number = 0;
  reader.optional("a", text_field);
  reader.optional("b", maybe);
  reader.optional("c", list);
  reader.optional("d", map);
  reader.required("e", number);
  (void)reader.finish();
  return 0;
}
