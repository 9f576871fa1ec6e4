#pragma once
// A typed note from the capture bar (command `bar_submit`).

#include <string_view>

#include "app/app.h"

namespace quillo {

inline constexpr size_t kMaxNoteCharacters = 5000;

// Stores the note's first 5000 characters, turns the bar into the toast and tries delivery. False when the
// outbox is full or the note cannot be saved (nothing kept, no toast: the bar keeps the words).
bool bar_submit(App& app, std::string_view text);

}  // namespace quillo
