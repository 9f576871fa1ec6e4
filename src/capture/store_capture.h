#pragma once
// Storing a captured picture or recording as an outbox record with its payload file.

#include <cstdint>
#include <span>
#include <string_view>

#include "app/app.h"

namespace quillo {

// False (nothing kept) when the outbox is full or the payload or the outbox cannot be written.
bool store_capture(App& app, std::string_view kind, std::span<const uint8_t> bytes, std::string_view mime);

}  // namespace quillo
