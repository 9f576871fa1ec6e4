#include "update/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "support/base64.h"

namespace quillo {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

bool sodium_ready() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] { ready = sodium_init() >= 0; });
  return ready;
}

std::string_view trim(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Lines without their line ends; a final line end does not make an empty last line.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

Result<std::vector<uint8_t>> decode_line(std::string_view line, size_t size, std::string_view what) {
  auto bytes = base64_decode_strict(trim(line));
  if (!bytes) return make_error("invalid " + std::string(what) + ": " + bytes.error());
  if (bytes->size() != size) return make_error("invalid " + std::string(what) + ": wrong length");
  return bytes;
}

template <size_t N>
void copy_into(std::array<uint8_t, N>& out, std::span<const uint8_t> bytes) {
  std::copy_n(bytes.begin(), N, out.begin());
}

Result<std::string> decode_file(std::string_view base64_file) {
  auto bytes = base64_decode_strict(trim(base64_file));
  if (!bytes) return Error{bytes.error()};
  return std::string(bytes->begin(), bytes->end());
}

}  // namespace

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view file_text) {
  const auto lines = lines_of(file_text);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix))
    return make_error("not a minisign public key");
  auto bytes = decode_line(lines[1], 2 + 8 + 32, "public key");
  if (!bytes) return Error{bytes.error()};
  if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') return make_error("unsupported public key algorithm");
  MinisignPublicKey key;
  copy_into(key.key_id, std::span(*bytes).subspan(2, 8));
  copy_into(key.key, std::span(*bytes).subspan(10, 32));
  return key;
}

Result<MinisignSignature> parse_minisign_signature(std::string_view file_text) {
  const auto lines = lines_of(file_text);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix))
    return make_error("not a minisign signature");
  auto bytes = decode_line(lines[1], 2 + 8 + 64, "signature");
  if (!bytes) return Error{bytes.error()};
  MinisignSignature signature;
  if ((*bytes)[0] != 'E') return make_error("unsupported signature algorithm");
  if ((*bytes)[1] == 'D') {
    signature.prehashed = true;
  } else if ((*bytes)[1] != 'd') {
    return make_error("unsupported signature algorithm");
  }
  copy_into(signature.key_id, std::span(*bytes).subspan(2, 8));
  copy_into(signature.signature, std::span(*bytes).subspan(10, 64));
  signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  auto global = decode_line(lines[3], 64, "global signature");
  if (!global) return Error{global.error()};
  copy_into(signature.global_signature, *global);
  return signature;
}

Result<void> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                             std::span<const uint8_t> data) {
  if (!sodium_ready()) return make_error("the signature library cannot start");
  if (key.key_id != signature.key_id) return make_error("the signature was made with another key");

  std::array<uint8_t, crypto_generichash_BYTES_MAX> hash{};
  std::span<const uint8_t> signed_bytes = data;
  if (signature.prehashed) {
    crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
    signed_bytes = hash;
  }
  if (crypto_sign_verify_detached(signature.signature.data(), signed_bytes.data(), signed_bytes.size(),
                                  key.key.data()) != 0)
    return make_error("the signature does not match the data");

  std::vector<uint8_t> global_message(signature.signature.begin(), signature.signature.end());
  global_message.insert(global_message.end(), signature.trusted_comment.begin(),
                        signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global_message.data(),
                                  global_message.size(), key.key.data()) != 0)
    return make_error("the trusted comment's signature does not match");
  return {};
}

Result<MinisignPublicKey> decode_minisign_public_key(std::string_view base64_file) {
  auto text = decode_file(base64_file);
  if (!text) return make_error("invalid public key: " + text.error());
  return parse_minisign_public_key(*text);
}

Result<MinisignSignature> decode_minisign_signature(std::string_view base64_file) {
  auto text = decode_file(base64_file);
  if (!text) return make_error("invalid signature: " + text.error());
  return parse_minisign_signature(*text);
}

}  // namespace quillo
