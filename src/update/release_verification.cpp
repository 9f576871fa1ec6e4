#include "update/release_verification.h"

#include <optional>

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

// The text of the first field "version:…"; none when there is no such field.
std::optional<std::string_view> signed_version(std::string_view trusted_comment) {
  constexpr std::string_view prefix = "version:";
  for (;;) {
    const size_t tab = trusted_comment.find('\t');
    const std::string_view field = trusted_comment.substr(0, tab);
    if (field.starts_with(prefix)) return field.substr(prefix.size());
    if (tab == std::string_view::npos) return std::nullopt;
    trusted_comment.remove_prefix(tab + 1);
  }
}

}  // namespace

bool trusted_comment_names_version(std::string_view trusted_comment, std::string_view version) {
  const auto named = signed_version(trusted_comment);
  return named && same_version(*named, version);
}

Result<void> verify_release(const UpdaterSettings& settings, const UpdateRecord& record,
                            std::span<const uint8_t> archive) {
  auto key = decode_minisign_public_key(settings.pubkey);
  if (!key) return Error{key.error()};
  auto signature = decode_minisign_signature(record.signature);
  if (!signature) return Error{signature.error()};
  if (auto verified = verify_minisign(*key, *signature, archive); !verified) return verified;
  std::string_view vouched = record.version;
  if (settings.require_signed_version) {
    const auto named = signed_version(signature->trusted_comment);
    if (!named || !same_version(*named, record.version))
      return make_error("the signature does not name version " + record.version);
    vouched = *named;
  }
  const auto version = parse_version(without_leading_v(vouched));
  if (!version) return make_error("version " + std::string(vouched) + " is not a release version");
  if (*version <= settings.current)
    return make_error("version " + std::string(vouched) + " is not newer than " +
                      to_string(settings.current));
  return {};
}

}  // namespace quillo
