#include "update/manifest.h"

#include "support/url.h"
#include "update/rfc3339.h"

namespace quillo {
namespace {

Result<Version> release_version(const Json& value) {
  if (!value.is_string()) return make_error("the manifest has no version text");
  std::string_view text = value.get_ref<const std::string&>();
  while (text.starts_with('v'))
    text.remove_prefix(1);
  return parse_version(text);
}

Result<PlatformRelease> platform_release(const Json& value) {
  if (!value.is_object()) return make_error("a platform entry is not an object");
  PlatformRelease release;
  FieldReader reader(value, "platform");
  reader.optional("url", release.url);
  reader.optional("signature", release.signature);
  if (auto read = reader.finish(); !read) return Error{read.error()};
  if (release.url && !parse_url(*release.url)) return make_error("invalid archive url " + *release.url);
  return release;
}

}  // namespace

Result<Manifest> parse_manifest(const Json& value) {
  if (!value.is_object()) return make_error("the manifest is not an object");
  Manifest manifest;
  const auto version_field = value.find("version");
  if (version_field == value.end()) return make_error("the manifest has no version");
  auto version = release_version(*version_field);
  if (!version) return Error{version.error()};
  manifest.version = std::move(version).value();

  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  FieldReader reader(value, "manifest");
  reader.optional("notes", notes);
  reader.optional("pub_date", pub_date);
  if (auto read = reader.finish(); !read) return Error{read.error()};
  if (pub_date && !is_rfc3339_date_time(*pub_date)) return make_error("invalid pub_date " + *pub_date);

  if (const auto platforms = value.find("platforms"); platforms != value.end()) {
    if (!platforms->is_object()) return make_error("platforms is not an object");
    manifest.has_platforms = true;
    for (const auto& [name, entry] : platforms->items()) {
      auto release = platform_release(entry);
      if (!release) return Error{release.error()};
      manifest.platforms.emplace(name, std::move(release).value());
    }
    return manifest;
  }
  auto top = platform_release(value);
  if (!top) return Error{top.error()};
  if (!top->url || !top->signature) return make_error("the manifest names no archive");
  manifest.top = std::move(top).value();
  return manifest;
}

std::optional<UpdateRecord> release_for(const Manifest& manifest, const std::vector<std::string>& keys) {
  const auto record = [&](const PlatformRelease& release) {
    return UpdateRecord{to_string(manifest.version), *release.url, *release.signature};
  };
  if (!manifest.has_platforms) return record(manifest.top);
  for (const std::string& key : keys) {
    const auto found = manifest.platforms.find(key);
    if (found != manifest.platforms.end() && found->second.url && found->second.signature)
      return record(found->second);
  }
  return std::nullopt;
}

}  // namespace quillo
