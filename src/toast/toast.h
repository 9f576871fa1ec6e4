#pragma once
// The confirmation toast window `toast`.

#include <cstdint>

#include "main/app.h"

namespace quillo {

struct ToastPlacement {
  enum class Tag : uint8_t { standard = 0, point = 1, morph = 2 };
  Tag tag = Tag::standard;
  double x = 0;  // point: physical pixels
  double y = 0;
};

Result<void> create_toast(App& app);
void show_toast(App& app, ToastPlacement placement);  // any thread

}  // namespace quillo
