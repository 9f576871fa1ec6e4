// The update-check program's answer as Quillo reads it (its header line, whose release fields come from an
// update host's manifest), and the settings as the program reads them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "update/update_check_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillo;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto header = parse_release_header(text); header) {
    if (header->archive_bytes > kMaxArchiveBytes) std::abort();
    std::string line = release_header_line(*header);
    line.pop_back();
    const auto again = parse_release_header(line);
    if (!again || again->archive_bytes != header->archive_bytes ||
        again->record.has_value() != header->record.has_value())
      std::abort();
  }
  if (const auto settings = parse_update_settings(text); settings) {
    const auto again = parse_update_settings(update_settings_text(*settings));
    if (!again || again->endpoints != settings->endpoints || !(again->current == settings->current))
      std::abort();
  }
  return 0;
}
