#pragma once
// Saved window geometry, ".window-state.json" in the data directory: one entry per window label, in logical
// pixels. Visibility is not part of it.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"

namespace quillo::gtk {

inline constexpr std::string_view kWindowStateFile = ".window-state.json";

struct WindowGeometry {
  int width = 0;  // the size and position of the window when neither maximized nor fullscreen
  int height = 0;
  std::optional<int> x;
  std::optional<int> y;
  bool maximized = false;
  bool decorations = true;
  bool fullscreen = false;

  bool operator==(const WindowGeometry&) const = default;
};

// Every well-formed entry of the file; a missing or malformed file gives none, a malformed entry is skipped.
std::map<std::string, WindowGeometry, std::less<>> read_window_geometries(const std::filesystem::path& file);

// Replaces the entry of `label`, keeping the others; written to a temporary file, then renamed over it.
Result<void> save_window_geometry(const std::filesystem::path& file, std::string_view label,
                                  const WindowGeometry& geometry);

}  // namespace quillo::gtk
