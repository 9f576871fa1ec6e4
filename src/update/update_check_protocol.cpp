#include "update/update_check_protocol.h"

#include "support/json_read.h"
#include "support/json_write.h"

namespace quillo {

std::string update_settings_text(const UpdaterSettings& settings) {
  const Json value{{"endpoints", settings.endpoints},
                   {"pubkey", settings.pubkey},
                   {"requireSignedVersion", settings.require_signed_version},
                   {"current", to_string(settings.current)},
                   {"target", settings.target},
                   {"arch", settings.arch}};
  std::string text;
  append_compact_json(text, value);
  return text;
}

Result<UpdaterSettings> parse_update_settings(std::string_view text) {
  auto value = parse_json_strict(text);
  if (!value) return Error{value.error()};
  if (!value->is_object() || !value->contains("endpoints"))
    return make_error("the settings name no endpoints");
  UpdaterSettings settings;
  std::string current;
  FieldReader reader(*value, "updater settings");
  reader.optional("endpoints", settings.endpoints);
  reader.required("pubkey", settings.pubkey);
  reader.required("requireSignedVersion", settings.require_signed_version);
  reader.required("current", current);
  reader.required("target", settings.target);
  reader.required("arch", settings.arch);
  if (auto read = reader.finish(); !read) return Error{read.error()};
  auto version = parse_version(current);
  if (!version) return make_error("invalid current version " + current + ": " + version.error());
  settings.current = std::move(version).value();
  return settings;
}

std::string release_header_line(const ReleaseHeader& header) {
  Json value{{"release", nullptr}};
  if (header.record) {
    value["release"] = Json{{"version", header.record->version},
                            {"url", header.record->url},
                            {"signature", header.record->signature}};
    value["archive_bytes"] = header.archive_bytes;
  }
  std::string line;
  append_compact_json(line, value);
  line += '\n';
  return line;
}

Result<ReleaseHeader> parse_release_header(std::string_view line) {
  auto value = parse_json_strict(line);
  if (!value) return Error{value.error()};
  if (!value->is_object()) return make_error("the header is not an object");
  const auto release = value->find("release");
  if (release == value->end()) return make_error("the header names no release");
  ReleaseHeader header;
  if (release->is_null()) return header;
  if (!release->is_object()) return make_error("the release is not an object");
  UpdateRecord record;
  FieldReader release_reader(*release, "release");
  release_reader.required("version", record.version);
  release_reader.required("url", record.url);
  release_reader.required("signature", record.signature);
  if (auto read = release_reader.finish(); !read) return Error{read.error()};
  uint64_t archive_bytes = 0;
  FieldReader header_reader(*value, "header");
  header_reader.required("archive_bytes", archive_bytes);
  if (auto read = header_reader.finish(); !read) return Error{read.error()};
  if (archive_bytes > kMaxArchiveBytes) return make_error("the archive is larger than an update may be");
  header.record = std::move(record);
  header.archive_bytes = static_cast<size_t>(archive_bytes);
  return header;
}

}  // namespace quillo
