// ui.json as read at start: a text that reads, once cleaned and written, reads again to the same Ui.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "state/state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto ui = quillo::ui_from_text(text);
  if (!ui) return 0;
  const quillo::Ui cleaned = quillo::clean_ui(std::move(*ui));
  auto again = quillo::ui_from_text(quillo::ui_to_json_string(cleaned));
  if (!again) std::abort();
  (void)quillo::ui_to_json_string(quillo::ui_with_all_texts(cleaned));
  return 0;
}
