#include "config/content_type.h"

#include <algorithm>
#include <cctype>

namespace quillo {
namespace {

struct TypeByExtension {
  std::string_view extension;
  std::string_view type;
  bool text;
};

constexpr TypeByExtension kTypes[] = {
    {"html", "text/html", true},         {"htm", "text/html", true},
    {"js", "text/javascript", true},     {"mjs", "text/javascript", true},
    {"css", "text/css", true},           {"json", "application/json", true},
    {"map", "application/json", true},   {"txt", "text/plain", true},
    {"svg", "image/svg+xml", true},      {"xml", "application/xml", true},
    {"png", "image/png", false},         {"jpg", "image/jpeg", false},
    {"jpeg", "image/jpeg", false},       {"gif", "image/gif", false},
    {"webp", "image/webp", false},       {"ico", "image/x-icon", false},
    {"wasm", "application/wasm", false}, {"woff", "font/woff", false},
    {"woff2", "font/woff2", false},      {"ttf", "font/ttf", false},
    {"otf", "font/otf", false},          {"mp3", "audio/mpeg", false},
    {"wav", "audio/wav", false},         {"webm", "video/webm", false},
};

}  // namespace

std::string content_type_for(std::string_view key) {
  const size_t slash = key.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  std::string extension(name.substr(dot + 1));
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
  for (const TypeByExtension& entry : kTypes) {
    if (entry.extension != extension) continue;
    std::string type(entry.type);
    if (entry.text) type += "; charset=utf-8";
    return type;
  }
  return "application/octet-stream";
}

}  // namespace quillo
