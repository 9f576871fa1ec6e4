#pragma once
// The confirmation toast window `toast`.

#include <array>
#include <atomic>
#include <cstdint>
#include <string_view>

#include "app/app.h"

namespace quillo {

struct ToastPlacement {
  enum class Tag : uint8_t { standard = 0, point = 1, morph = 2 };
  Tag tag = Tag::standard;
  double x = 0;  // point: physical pixels
  double y = 0;
};

// Builds window `toast` (never focused, click-through) and makes it a panel. Answers the cause of a failure
// only (the caller names the step).
Result<void> create_toast(App& app);
// Shows a toast for about 1.5 s. Any thread.
void show_toast(App& app, ToastPlacement placement);

// Main-thread steps, posted by show_toast and its timer. The toast's timer starts once its page shows on
// screen.
void place_and_show_toast(App& app, ToastPlacement placement, const Json& payload, uint64_t generation);
void hide_toast_panel(App& app);
// Starts the timer thread of the toast of generation `generation`.
void start_toast_timer(App& app, uint64_t generation);
// Body of the timer thread of the toast of generation `generation`.
void toast_auto_hide_thread(App& app, uint64_t generation);

// Raised by every show_toast; a timer acts only while it still holds its toast's value.
extern std::atomic<uint64_t> toast_generation;
// The phrase shown last; the largest value before the first.
extern std::atomic<size_t> last_phrase_index;
inline constexpr size_t kNoPhraseYet = SIZE_MAX;

extern const std::array<std::string_view, 20> toast_phrases;
// The phrase index for a list of `count` phrases from the microsecond of the clock, never `last` twice in a
// row when there is a choice.
size_t pick_phrase_index(size_t count, uint32_t microsecond, size_t last);

}  // namespace quillo
