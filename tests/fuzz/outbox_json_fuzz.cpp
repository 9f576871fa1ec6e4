// outbox.json as read at start: the records that read write out again and read back the same.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "outbox/outbox_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto records = quillo::outbox_records_from_text(text);
  if (!records) return 0;
  const std::string written = quillo::outbox_to_json_text(*records);
  auto again = quillo::outbox_records_from_text(written);
  if (!again || again->size() != records->size()) std::abort();
  if (quillo::outbox_to_json_text(*again) != written) std::abort();
  return 0;
}
