#include "outbox/delivery.h"

#include <algorithm>
#include <array>

#include "app/dispatch_channel.h"
#include "outbox/outbox.h"
#include "outbox/outbox_store.h"
#include "support/base64.h"
#include "support/json_write.h"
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

namespace {

// {"dataUrl":"data:MIME;base64,BYTES","id":ID} written straight into one buffer of its final size as the
// payload file is read: base64 text and the known MIME types need no JSON escaping, so the 8 MiB string is
// never scanned, copied or zero-filled, and the file's bytes only pass through a small buffer.
std::variant<std::string, FileReadProblem> payload_dispatch_text(std::string_view name, const Quil& quil,
                                                                 const std::filesystem::path& payload) {
  const std::string type = data_url_mime(quil.mime.value_or("application/octet-stream"));
  std::string id_json;
  append_compact_json(id_json, Json(quil.id));
  constexpr std::string_view data_url_key = "{\"dataUrl\":\"data:";
  constexpr std::string_view id_key = "\",\"id\":";
  std::string text;
  Base64Appender base64(text);
  // A symlink could lead out of the payload directory; none of ours is one.
  const auto problem = read_regular_file_in_chunks(
      payload, kMaxPayloadBytes, Symlinks::refuse,
      {[&](size_t size) {
         text.reserve(dispatch_text_head().size() + name.size() + kDispatchTextNameEnd.size() +
                      data_url_key.size() + type.size() + 8 + base64_encoded_length(size) + id_key.size() +
                      id_json.size() + 1 + kDispatchTextEnd.size());
         text += dispatch_text_head();
         text += name;
         text += kDispatchTextNameEnd;
         text += data_url_key;
         text += type;
         text += ";base64,";
       },
       [&](std::span<const char> piece) {
         base64.add({reinterpret_cast<const uint8_t*>(piece.data()), piece.size()});
       }});
  if (problem) return *problem;
  base64.finish();
  text += id_key;
  text += id_json;
  text += '}';
  text += kDispatchTextEnd;
  return text;
}

}  // namespace

RecordDispatch build_record_dispatch(const Outbox& outbox, const Quil& quil) {
  if (quil.kind == "text")
    return Dispatch{"capture_text",
                    dispatch_text("capture_text", Json{{"id", quil.id}, {"text", quil.text}})};
  const auto path = payload_path(outbox, quil);
  if (!path) return NoDispatch::drop;
  std::string name = quil.kind == "voice" ? "capture_voice" : "capture_image";
  auto text = payload_dispatch_text(name, quil, *path);
  if (auto* problem = std::get_if<FileReadProblem>(&text)) {
    // Only a payload that is not there, or never can be read as one, is given up; anything else may pass.
    return problem->kind == FileReadProblem::Kind::failed ? NoDispatch::retry : NoDispatch::drop;
  }
  return Dispatch{std::move(name), std::move(std::get<std::string>(text))};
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
      dispatch_text_to_web_app(app, std::move(ready->text));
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
