#pragma once
// Where the capture bar (and the toast) go on screen, in physical pixels.

#include <cstdint>
#include <optional>

#include "platform/platform.h"

namespace quillo {

inline constexpr double kBarWidth = 720;  // logical pixels
inline constexpr double kBarHeight = 72;

// Rounds half away from zero into a 32-bit signed integer, saturating; NaN gives 0.
int32_t round_to_pixel(double value);
// Centred horizontally on the monitor (for the 720-pixel logical width), top edge 22 % of its height down.
WindowPosition bar_spot(const Monitor& monitor);
// The monitor under the pointer, else the primary monitor, else none.
std::optional<Monitor> pointer_monitor(const Platform& platform);
// The monitor holding `point`, else the primary monitor, else none.
std::optional<Monitor> monitor_at_or_primary(const Platform& platform, PhysicalPoint point);
// The top-left corner that centres a 720 x 72 logical frame on `point` with the monitor's scale.
WindowPosition centred_on(PhysicalPoint point, double scale);

}  // namespace quillo
