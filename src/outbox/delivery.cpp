#include "outbox/delivery.h"

#include <algorithm>
#include <array>

#include "app/dispatch_channel.h"
#include "outbox/outbox.h"
#include "outbox/outbox_store.h"
#include "support/base64.h"
#include "support/regular_file.h"
#include "support/utf8.h"
#include "tray/tray.h"

namespace quillo {
namespace {

constexpr std::array<std::string_view, 7> kDataUrlMimes = {
    "audio/webm", "audio/mp4", "audio/m4a", "audio/x-m4a", "audio/aac", "image/png", "image/jpeg"};

}  // namespace

std::chrono::seconds retry_backoff(uint32_t tries) {
  const uint32_t exponent = std::min<uint32_t>(tries == 0 ? 0 : tries - 1, 16);
  return std::chrono::seconds(std::min<uint64_t>(5ull << exponent, 300));
}

std::string data_url_mime(std::string_view mime) {
  const std::string_view essence = trim_unicode_whitespace(mime.substr(0, mime.find(';')));
  for (std::string_view known : kDataUrlMimes) {
    if (essence == known) return std::string(known);
  }
  return "application/octet-stream";
}

std::string data_url(std::string_view mime, std::span<const uint8_t> bytes) {
  const std::string type = data_url_mime(mime);
  std::string url;
  url.reserve(5 + type.size() + 8 + base64_encoded_length(bytes.size()));
  url += "data:";
  url += type;
  url += ";base64,";
  base64_append(url, bytes);
  return url;
}

RecordDispatch build_record_dispatch(const Outbox& outbox, const Quil& quil) {
  if (quil.kind == "text") return Dispatch{"capture_text", Json{{"id", quil.id}, {"text", quil.text}}};
  const auto path = payload_path(outbox, quil);
  if (!path) return NoDispatch::drop;
  // A symlink could lead out of the payload directory; none of ours is one.
  const FileRead read = read_regular_file(*path, kMaxPayloadBytes, Symlinks::refuse);
  if (read.problem) {
    // Only a payload that is not there, or never can be read as one, is given up; anything else may pass.
    return read.problem->kind == FileReadProblem::Kind::failed ? NoDispatch::retry : NoDispatch::drop;
  }
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(read.bytes.data()),
                                       read.bytes.size());
  Json payload = Json::object();
  payload["dataUrl"] = data_url(quil.mime.value_or("application/octet-stream"), bytes);
  payload["id"] = quil.id;
  return Dispatch{quil.kind == "voice" ? "capture_voice" : "capture_image", std::move(payload)};
}

void send_next_outbox_record(App& app) {
  if (!app.state || !app.state->page_ready.load()) return;
  if (!app.platform.window_exists("main")) return;
  bool dropped = false;
  {
    auto outbox = app.state->outbox.lock();
    const MonotonicTime now = app.platform.monotonic_now();
    if (outbox->records.empty()) return;
    Quil& head = outbox->records.front();
    if (head.in_flight_since) {
      if (now - *head.in_flight_since < kAnswerTimeout) return;
      head.in_flight_since.reset();
      head.tries = count_one_more(head.tries);
      head.next_attempt_at = now + retry_backoff(head.tries);
    }
    if (head.held) return;
    if (head.next_attempt_at && now < *head.next_attempt_at) return;
    head.in_flight_since = now;
    auto dispatch = build_record_dispatch(*outbox, head);
    if (auto* ready = std::get_if<Dispatch>(&dispatch)) {
      // Queued for the page while the lock is held, so no second step can dispatch the same head meanwhile.
      dispatch_to_web_app(app, ready->name, ready->payload);
      return;
    }
    if (std::get<NoDispatch>(dispatch) == NoDispatch::retry) {
      head.in_flight_since.reset();  // due again at the next step
      return;
    }
    const std::string id = head.id;
    remove_outbox_record_by_id(*outbox, id);
    dropped = true;
  }
  if (dropped) refresh_tray_status(app);
}

void make_outbox_due_now(App& app) {
  if (app.state) {
    auto outbox = app.state->outbox.lock();
    for (Quil& quil : outbox->records) {
      quil.held = false;
      quil.next_attempt_at.reset();
      quil.tries = 0;
    }
  }
  send_next_outbox_record(app);
}

void outbox_delivery_loop(App& app) {
  for (;;) {
    app.platform.sleep_for(std::chrono::seconds(1));
    send_next_outbox_record(app);
  }
}

}  // namespace quillo
