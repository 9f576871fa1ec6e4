#include "toast/toast.h"

#include <chrono>
#include <string>

#include "app/windows.h"
#include "panel/helper_threads.h"
#include "panel/panel.h"
#include "panel/placement.h"
#include "quillo_config.h"
#include "state/state.h"

namespace quillo {

std::atomic<uint64_t> toast_generation{0};
std::atomic<size_t> last_phrase_index{kNoPhraseYet};

namespace {

constexpr std::chrono::milliseconds kShownFor{1500};
constexpr std::chrono::milliseconds kFadeOutFor{200};

WindowSpec toast_window_spec() {
  WindowSpec spec;
  spec.label = std::string(kToastWindow);
  spec.page = "/toast.html";
  spec.title = std::string(config::product_name);
  spec.kind = WindowKind::overlay;
  spec.width = kBarWidth;
  spec.height = kBarHeight;
  spec.decorations = false;
  spec.transparent = true;
  spec.resizable = false;
  spec.visible = false;
  spec.always_on_top = true;
  spec.shadow = false;
  spec.focusable = false;
  return spec;
}

// The sub-second part of the wall clock in whole microseconds; 0 before the epoch.
uint32_t clock_microsecond(const Platform& platform) {
  const auto since_epoch = platform.wall_now().time_since_epoch();
  if (since_epoch.count() < 0) return 0;
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  return static_cast<uint32_t>(nanos % 1'000'000'000 / 1000);
}

std::string pick_phrase(const Platform& platform, const Ui& ui) {
  const size_t count = ui.phrases.empty() ? toast_phrases.size() : ui.phrases.size();
  const size_t index = pick_phrase_index(count, clock_microsecond(platform), last_phrase_index.load());
  last_phrase_index.exchange(index);
  return ui.phrases.empty() ? std::string(toast_phrases[index]) : ui.phrases[index];
}

std::optional<WindowPosition> toast_spot(App& app, ToastPlacement placement) {
  const Platform& platform = app.platform;
  switch (placement.tag) {
    case ToastPlacement::Tag::morph:
      if (platform.window_exists(kBarWindow)) {
        if (const auto bar = platform.outer_position(kBarWindow)) return bar;
      }
      break;
    case ToastPlacement::Tag::point: {
      const PhysicalPoint point{placement.x, placement.y};
      if (const auto monitor = monitor_at_or_primary(platform, point))
        return centred_on(point, monitor->scale);
      return std::nullopt;
    }
    case ToastPlacement::Tag::standard:
      break;
  }
  if (const auto monitor = pointer_monitor(platform)) return bar_spot(*monitor);
  return std::nullopt;
}

}  // namespace

Result<void> create_toast(App& app) {
  if (auto built = app.platform.create_window(toast_window_spec()); !built) return built;
  (void)app.platform.set_ignore_mouse(kToastWindow, true);
  auto converted = convert_to_panel(app, kToastWindow, kToastPanelClass);
  if (!converted) return Error{converted.error()};
  Panel& panel = **converted;
  panel.set_level(kPanelLevel);
  (void)panel.add_style_bits(kNonActivatingPanelBit);
  panel.set_collection_behavior(kJoinAllSpacesFullScreenAuxiliary);
  (void)panel.set_ignores_mouse_events(app.platform, true);
  if (!app.helper_threads) app.helper_threads = std::make_shared<HelperThreads>();
  return {};
}

void show_toast(App& app, ToastPlacement placement) {
  const Ui ui = app.state ? ui_snapshot(*app.state) : Ui{};
  const bool ready = app.state && app.state->page_ready.load();
  std::string text = ready && ui.signed_in ? pick_phrase(app.platform, ui) : ui_text(ui, "toast_saved");
  Json payload = Json::object();
  payload["morph"] = placement.tag == ToastPlacement::Tag::morph;
  payload["rtl"] = ui.rtl;
  payload["text"] = std::move(text);
  payload["theme"] = ui.theme ? Json(*ui.theme) : Json(nullptr);
  const uint64_t generation = toast_generation.fetch_add(1) + 1;
  app.platform.run_on_main_thread([&app, placement, payload = std::move(payload), generation] {
    place_and_show_toast(app, placement, payload, generation);
  });
}

void start_toast_timer(App& app, uint64_t generation) {
  // Without a timer nothing would ever take the toast down: hide it at once instead.
  if (!spawn_helper_thread(app.helper_threads,
                           [&app, generation] { toast_auto_hide_thread(app, generation); }))
    app.platform.run_on_main_thread([&app] { hide_toast_panel(app); });
}

void place_and_show_toast(App& app, ToastPlacement placement, const Json& payload, uint64_t generation) {
  Platform& platform = app.platform;
  // The toast's time on screen counts from when its page shows it: on a slow machine the page may take
  // longer to draw than the toast would stay.
  auto start_timer = [&app, generation] { start_toast_timer(app, generation); };
  if (!platform.window_exists(kToastWindow)) return start_timer();
  if (const auto spot = toast_spot(app, placement)) (void)platform.move_window(kToastWindow, *spot);
  (void)platform.emit("toast", payload);
  const auto panel = find_panel(app, kToastWindow);
  if (!panel || !panel->order_front(platform, start_timer)) start_timer();
}

void hide_toast_panel(App& app) {
  if (const auto panel = find_panel(app, kToastWindow)) (void)panel->hide(app.platform);
}

void toast_auto_hide_thread(App& app, uint64_t generation) {
  app.platform.sleep_for(kShownFor);
  if (toast_generation.load() != generation) return;
  if (app.platform.window_exists(kToastWindow)) (void)app.platform.emit("toast_out", Json(nullptr));
  app.platform.sleep_for(kFadeOutFor);
  if (toast_generation.load() != generation) return;
  app.platform.run_on_main_thread([&app] { hide_toast_panel(app); });
}

}  // namespace quillo
