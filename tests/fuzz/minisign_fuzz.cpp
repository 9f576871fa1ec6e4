// minisign key and signature files as they arrive in base64 (the signature from an update host), and their
// verification. The input is split at its first NUL byte: public key, then signature.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "update/minisign.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillo;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  const std::string_view key_text = input.substr(0, split);
  const std::string_view signature_text = split == std::string_view::npos ? input : input.substr(split + 1);
  (void)parse_minisign_public_key(key_text);
  (void)parse_minisign_signature(signature_text);
  const auto key = decode_minisign_public_key(key_text);
  const auto signature = decode_minisign_signature(signature_text);
  if (key && signature) (void)verify_minisign(*key, *signature, {data, size});
  return 0;
}
