#pragma once
// The records of the outbox: notes waiting for delivery to the web app.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace quillo {

// One captured note waiting in the outbox.
struct Quil {
  std::string id;                   // "d" + created ms + "-" + sequence number
  std::string kind = "text";        // "text", "voice" or "image"
  std::string text;                 // "" for voice and image notes
  std::optional<std::string> file;  // payload file name in "outbox-files"
  std::optional<std::string> mime;
  uint64_t created_ms = 0;
  uint32_t refusals = 0;
  uint32_t tries = 0;
  bool held = false;
  // In memory only.
  std::optional<MonotonicTime> in_flight_since;
  std::optional<MonotonicTime> next_attempt_at;
};

struct Outbox {
  std::vector<Quil> records;                  // oldest first
  std::optional<std::filesystem::path> path;  // of "outbox.json"; none: nothing is saved
  uint64_t seq = 0;
};

// The web app's verdict on one delivered note.
struct CaptureResult {
  std::string id;
  bool ok = false;
  std::optional<std::string> reason;
};

}  // namespace quillo
