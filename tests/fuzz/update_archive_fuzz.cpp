// Release archives: unpacked into a fresh temporary directory, which is removed afterwards.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "support/bundle_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string pattern = (std::filesystem::temp_directory_path() / "quillo-archive-fuzz-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 0;
  (void)quillo::unpack_bundle_archive(std::span(data, size), pattern);
  std::error_code ignored;
  std::filesystem::remove_all(pattern, ignored);
  return 0;
}
