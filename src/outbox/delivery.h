#pragma once
// Handing the head of the outbox to the web app, and the pace of retries.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "app/app.h"
#include "state/quil.h"

namespace quillo {

// How long a dispatched record waits for its verdict before it counts as an unsuccessful try.
inline constexpr std::chrono::seconds kAnswerTimeout{45};

// One more refusal or try; counts stop at their largest value rather than wrap.
inline uint32_t count_one_more(uint32_t count) {
  return count == UINT32_MAX ? count : count + 1;
}
// min(5 * 2^min(tries - 1, 16), 300) seconds; `tries` is the count after its increment.
std::chrono::seconds retry_backoff(uint32_t tries);
// The MIME type a data URL carries: the known audio and image types as given, anything else
// "application/octet-stream".
std::string data_url_mime(std::string_view mime);
// "data:MIME;base64,BYTES"
std::string data_url(std::string_view mime, std::span<const uint8_t> bytes);

struct Dispatch {
  std::string name;  // capture_text, capture_voice or capture_image
  Json payload;
};
// Why a record cannot go out now: its payload is gone for good (drop the record), or a read failed in a way
// that may pass (try again at the next step).
enum class NoDispatch { drop, retry };
using RecordDispatch = std::variant<Dispatch, NoDispatch>;
RecordDispatch build_record_dispatch(const Outbox& outbox, const Quil& quil);

}  // namespace quillo
