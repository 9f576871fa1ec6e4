/*
 * Computes window positions in physical pixels from monitor geometry and scale, preferring the
 * monitor under the pointer and falling back to the primary one.
 */
#include "panel/placement.h"

#include <cmath>
#include <limits>

namespace quillo {

int32_t round_to_pixel(double value) {
  if (std::isnan(value)) return 0;
  const double rounded = std::round(value);  // half away from zero
  // The double is compared against the int32 bounds before the cast, so the conversion is never
  // out of range; for example, 3e9 gives 2147483647.
  if (rounded >= static_cast<double>(std::numeric_limits<int32_t>::max()))
    return std::numeric_limits<int32_t>::max();
  if (rounded <= static_cast<double>(std::numeric_limits<int32_t>::min()))
    return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(rounded);
}

WindowPosition bar_spot(const Monitor& monitor) {
  // A 1920-wide monitor at x 0 with scale 2 gives (1920 - 1440) * 0.5 = 240; on a 1080-high
  // monitor, y is 237.6, which rounds to 238.
  const double x = (monitor.width - kBarWidth * monitor.scale) * 0.5 + monitor.x;
  const double y = 0.22 * monitor.height + monitor.y;
  return WindowPosition{round_to_pixel(x), round_to_pixel(y)};
}

std::optional<Monitor> pointer_monitor(const Platform& platform) {
  // With one monitor the pointer can only be on it: no round trip to the display server.
  if (platform.monitor_count() == 1) return platform.primary_monitor();
  if (const auto pointer = platform.pointer_position()) {
    if (auto monitor = platform.monitor_at(*pointer)) return monitor;
  }
  return platform.primary_monitor();
}

std::optional<Monitor> monitor_at_or_primary(const Platform& platform, PhysicalPoint point) {
  if (auto monitor = platform.monitor_at(point)) return monitor;
  return platform.primary_monitor();
}

WindowPosition centred_on(PhysicalPoint point, double scale) {
  // At scale 1, the point (1000, 500) gives the corner (640, 464).
  const double left = (-kBarWidth * scale) * 0.5 + point.x;
  const double top = (-kBarHeight * scale) * 0.5 + point.y;
  return WindowPosition{round_to_pixel(left), round_to_pixel(top)};
}

}  // namespace quillo
