// The shortcuts.json reader and the accelerator rule, on any bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shortcuts/shortcuts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto custom = quillo::shortcuts_from_json_text(text)) {
    for (const auto& [action, accelerator] : *custom)
      if (!quillo::parse_accelerator(accelerator)) __builtin_trap();  // only usable entries are kept
    (void)quillo::shortcuts_to_json_text(*custom);
  }
  (void)quillo::parse_accelerator(text);
  return 0;
}
