#include "outbox/delivery.h"

#include <algorithm>
#include <array>
#include <fstream>

#include "app/dispatch_channel.h"
#include "outbox/outbox.h"
#include "outbox/outbox_store.h"
#include "support/base64.h"
#include "support/json_write.h"
#include "support/utf8.h"

namespace quillo {
namespace {

constexpr std::array<std::string_view, 7> kDataUrlMimes = {
    "audio/webm", "audio/mp4", "audio/m4a", "audio/x-m4a", "audio/aac", "image/png", "image/jpeg"};

// The payload file's bytes, read once into a buffer of their size.
std::optional<std::vector<uint8_t>> read_whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  const std::streamoff size = in.tellg();
  if (size < 0) return std::nullopt;
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return std::nullopt;
  return bytes;
}

// {"dataUrl":"data:MIME;base64,BYTES","id":ID} written straight into one buffer of its final size: base64
// text and the known MIME types need no JSON escaping, so the 8 MiB string is never scanned or copied.
std::string payload_dispatch_text(std::string_view name, std::string_view id, std::string_view mime,
                                  std::span<const uint8_t> bytes) {
  const std::string type = data_url_mime(mime);
  std::string id_json;
  append_compact_json(id_json, Json(std::string(id)));
  constexpr std::string_view data_url_key = "{\"dataUrl\":\"data:";
  constexpr std::string_view id_key = "\",\"id\":";
  std::string text;
  text.reserve(dispatch_text_head().size() + name.size() + kDispatchTextNameEnd.size() + data_url_key.size() +
               type.size() + 8 + base64_encoded_length(bytes.size()) + id_key.size() + id_json.size() + 1 +
               kDispatchTextEnd.size());
  text += dispatch_text_head();
  text += name;
  text += kDispatchTextNameEnd;
  text += data_url_key;
  text += type;
  text += ";base64,";
  base64_append(text, bytes);
  text += id_key;
  text += id_json;
  text += '}';
  text += kDispatchTextEnd;
  return text;
}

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

std::optional<Dispatch> build_record_dispatch(const Outbox& outbox, const Quil& quil) {
  if (quil.kind == "text")
    return Dispatch{"capture_text",
                    dispatch_text("capture_text", Json{{"id", quil.id}, {"text", quil.text}})};
  const auto path = payload_path(outbox, quil);
  if (!path) return std::nullopt;
  const auto bytes = read_whole_file(*path);
  if (!bytes) return std::nullopt;
  std::string name = quil.kind == "voice" ? "capture_voice" : "capture_image";
  std::string text =
      payload_dispatch_text(name, quil.id, quil.mime.value_or("application/octet-stream"), *bytes);
  return Dispatch{std::move(name), std::move(text)};
}

void send_next_outbox_record(App& app) {
  if (!app.state || !app.state->page_ready.load()) return;
  if (!app.platform.window_exists("main")) return;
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
  if (!dispatch) {
    const std::string id = head.id;
    remove_outbox_record_by_id(*outbox, id);
    return;
  }
  // Queued for the page while the lock is held, so no second step can dispatch the same head meanwhile.
  dispatch_text_to_web_app(app, std::move(dispatch->text));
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
