#include "update/release_verification.h"

#include "update/minisign.h"

namespace quillo {
namespace {

std::string_view without_leading_v(std::string_view text) {
  while (text.starts_with('v'))
    text.remove_prefix(1);
  return text;
}

bool same_version(std::string_view a, std::string_view b) {
  a = without_leading_v(a);
  b = without_leading_v(b);
  const auto parsed_a = parse_version(a);
  const auto parsed_b = parse_version(b);
  if (parsed_a && parsed_b) return *parsed_a == *parsed_b;
  return a == b;
}

}  // namespace

bool trusted_comment_names_version(std::string_view trusted_comment, std::string_view version) {
  constexpr std::string_view prefix = "version:";
  for (;;) {
    const size_t tab = trusted_comment.find('\t');
    const std::string_view field = trusted_comment.substr(0, tab);
    if (field.starts_with(prefix)) return same_version(field.substr(prefix.size()), version);
    if (tab == std::string_view::npos) return false;
    trusted_comment.remove_prefix(tab + 1);
  }
}

Result<void> verify_release(const UpdaterSettings& settings, const UpdateRecord& record,
                            std::span<const uint8_t> archive) {
  auto key = decode_minisign_public_key(settings.pubkey);
  if (!key) return Error{key.error()};
  auto signature = decode_minisign_signature(record.signature);
  if (!signature) return Error{signature.error()};
  if (auto verified = verify_minisign(*key, *signature, archive); !verified) return verified;
  if (settings.require_signed_version &&
      !trusted_comment_names_version(signature->trusted_comment, record.version))
    return make_error("the signature does not name version " + record.version);
  return {};
}

}  // namespace quillo
