#include "platform/gtk/window_geometry.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "support/json_depth.h"

namespace quillo::gtk {
namespace {

using Json = nlohmann::json;

std::optional<int> int_field(const Json& entry, const char* key) {
  const auto it = entry.find(key);
  if (it == entry.end() || !it->is_number_integer()) return std::nullopt;
  const auto value = it->get<long long>();
  if (value < -1'000'000 || value > 1'000'000) return std::nullopt;
  return static_cast<int>(value);
}

std::optional<bool> bool_field(const Json& entry, const char* key) {
  const auto it = entry.find(key);
  if (it == entry.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

std::optional<WindowGeometry> geometry_from(const Json& entry) {
  if (!entry.is_object()) return std::nullopt;
  WindowGeometry geometry;
  const auto width = int_field(entry, "width");
  const auto height = int_field(entry, "height");
  if (!width || !height || *width <= 0 || *height <= 0) return std::nullopt;
  geometry.width = *width;
  geometry.height = *height;
  geometry.x = int_field(entry, "x");
  geometry.y = int_field(entry, "y");
  if (!geometry.x || !geometry.y) geometry.x = geometry.y = std::nullopt;
  geometry.maximized = bool_field(entry, "maximized").value_or(false);
  geometry.decorations = bool_field(entry, "decorations").value_or(true);
  geometry.fullscreen = bool_field(entry, "fullscreen").value_or(false);
  return geometry;
}

Json to_json(const WindowGeometry& geometry) {
  Json entry = {{"width", geometry.width},
                {"height", geometry.height},
                {"maximized", geometry.maximized},
                {"decorations", geometry.decorations},
                {"fullscreen", geometry.fullscreen}};
  if (geometry.x && geometry.y) {
    entry["x"] = *geometry.x;
    entry["y"] = *geometry.y;
  }
  return entry;
}

Json read_json_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return Json::object();
  std::stringstream text;
  text << in.rdbuf();
  const std::string content = std::move(text).str();
  // Too deep a file would wear out the stack when its entries are copied or written back.
  if (!json_depth_within(content)) return Json::object();
  Json parsed = Json::parse(content, nullptr, false);
  if (!parsed.is_object()) return Json::object();
  return parsed;
}

}  // namespace

std::map<std::string, WindowGeometry, std::less<>> read_window_geometries(const std::filesystem::path& file) {
  std::map<std::string, WindowGeometry, std::less<>> geometries;
  const Json all = read_json_file(file);
  for (const auto& [label, entry] : all.items())
    if (auto geometry = geometry_from(entry)) geometries.emplace(label, *geometry);
  return geometries;
}

Result<void> save_window_geometry(const std::filesystem::path& file, std::string_view label,
                                  const WindowGeometry& geometry) {
  Json all = read_json_file(file);
  all[std::string(label)] = to_json(geometry);
  const std::filesystem::path temporary = file.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << all.dump(2) << '\n';
    out.flush();
    if (!out) return make_error("cannot write " + temporary.string());
  }
  std::error_code failed;
  std::filesystem::rename(temporary, file, failed);
  if (failed) return make_error("cannot replace " + file.string() + ": " + failed.message());
  return {};
}

}  // namespace quillo::gtk
