// The strict base64 reading of a recording sent by the capture bar's page.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "support/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto decoded = quillo::base64_decode_strict(text);
  // Strict means one spelling per byte string: whatever is accepted must be exactly its own re-encoding.
  if (decoded && quillo::base64_encode(*decoded) != text) std::abort();
  return 0;
}
