#include "support/fake_platform.h"

#include <algorithm>
#include <cmath>

namespace quillo::testing {

namespace {
bool is_event_command(std::string_view command) {
  return command == "listen" || command == "unlisten" || command == "emit" || command == "emit_to";
}
}  // namespace

FakePlatform::FakePlatform(std::optional<std::filesystem::path> data_dir)
    : data_dir_(std::move(data_dir)), main_thread_(std::this_thread::get_id()) {}

FakePlatform::~FakePlatform() = default;

void FakePlatform::record(std::string call) {
  calls.push_back(std::move(call));
}

FakeWindow* FakePlatform::find(std::string_view label) {
  const auto it = windows.find(label);
  return it == windows.end() ? nullptr : &it->second;
}

const FakeWindow* FakePlatform::find(std::string_view label) const {
  const auto it = windows.find(label);
  return it == windows.end() ? nullptr : &it->second;
}

// --- Driving ---

IpcAnswer FakePlatform::invoke_as(std::string_view window, std::string_view url, std::string_view command,
                                  Json args) {
  IpcCall call{std::string(command), std::move(args), std::string(window), std::string(url)};
  if (hooks.permit) {
    if (auto permitted = hooks.permit(call); !permitted) return Error{permitted.error()};
  }
  if (is_event_command(call.command)) {
    std::lock_guard lock(mutex);
    const std::string event = call.args.value("event", "");
    if (call.command == "listen") {
      listeners[call.window].insert(event);
      if (auto it = held.find({call.window, event}); it != held.end()) {
        delivered.push_back({call.window, {event, it->second}});
        held.erase(it);
      }
    }
    if (call.command == "unlisten") listeners[call.window].erase(event);
    return Json(nullptr);
  }
  std::optional<IpcAnswer> answer;
  hooks.ipc(std::move(call), [&answer](IpcAnswer a) { answer.emplace(std::move(a)); });
  drain();
  if (!answer) return make_error("no answer");
  return std::move(*answer);
}

void FakePlatform::click_tray_item(std::string_view id) {
  if (hooks.tray_menu) hooks.tray_menu(id);
  drain();
}

void FakePlatform::report_page_load(std::string_view label, std::string_view url, PageLoad phase) {
  if (phase == PageLoad::started) {
    std::lock_guard lock(mutex);
    if (FakeWindow* w = find(label)) w->url = std::string(url);
  }
  if (hooks.page_load) hooks.page_load(label, url, phase);
  drain();
}

bool FakePlatform::request_close(std::string_view label) {
  const bool prevented = hooks.close_requested && hooks.close_requested(label);
  drain();
  return prevented;
}

void FakePlatform::lose_focus(std::string_view label) {
  {
    std::lock_guard lock(mutex);
    if (FakeWindow* w = find(label)) w->focused = false;
  }
  if (hooks.focus_lost) hooks.focus_lost(label);
  drain();
}

void FakePlatform::second_launch() {
  if (hooks.second_instance) hooks.second_instance();
  drain();
}

bool FakePlatform::press_shortcut(std::string_view accelerator) {
  const auto parsed = parse_accelerator_text(accelerator);
  if (!parsed || !shortcuts.is_registered(*parsed) || !hooks.global_shortcut) return false;
  hooks.global_shortcut(*parsed, KeyState::pressed);
  hooks.global_shortcut(*parsed, KeyState::released);
  drain();
  return true;
}

void FakePlatform::drain() {
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard lock(mutex);
      if (posted_.empty()) return;
      work = std::move(posted_.front());
      posted_.pop_front();
    }
    work();
  }
}

size_t FakePlatform::posted_work() const {
  std::lock_guard lock(mutex);
  return posted_.size();
}

void FakePlatform::advance(std::chrono::milliseconds step) {
  {
    std::lock_guard lock(mutex);
    monotonic_ += step;
    wall_ += step;
  }
  clock_moved_.notify_all();
}

size_t FakePlatform::sleepers() const {
  std::lock_guard lock(mutex);
  return sleepers_;
}

size_t FakePlatform::sleepers_not_due() const {
  std::lock_guard lock(mutex);
  return static_cast<size_t>(std::distance(sleep_deadlines_.upper_bound(monotonic_), sleep_deadlines_.end()));
}

void FakePlatform::set_wall_clock(WallTime time) {
  std::lock_guard lock(mutex);
  wall_ = time;
}

// --- Event loop and threads ---

int FakePlatform::run(PlatformHooks h) {
  hooks = std::move(h);
  if (hooks.setup) {
    if (auto done = hooks.setup(); !done) return 101;
  }
  drain();
  return 0;
}

void FakePlatform::exit(int code) {
  if (hooks.exit) hooks.exit();
  std::lock_guard lock(mutex);
  exit_code = code;
  record("exit " + std::to_string(code));
}

void FakePlatform::run_on_main_thread(std::function<void()> work) {
  if (is_main_thread()) {
    work();
    return;
  }
  std::lock_guard lock(mutex);
  posted_.push_back(std::move(work));
}

bool FakePlatform::is_main_thread() const {
  return std::this_thread::get_id() == main_thread_;
}

MonotonicTime FakePlatform::monotonic_now() const {
  std::lock_guard lock(mutex);
  return monotonic_;
}

WallTime FakePlatform::wall_now() const {
  std::lock_guard lock(mutex);
  return wall_;
}

void FakePlatform::sleep_for(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex);
  const MonotonicTime until = monotonic_ + duration;
  ++sleepers_;
  const auto deadline = sleep_deadlines_.insert(until);
  clock_moved_.wait(lock, [&] { return monotonic_ >= until; });
  sleep_deadlines_.erase(deadline);
  --sleepers_;
}

std::optional<std::filesystem::path> FakePlatform::app_data_dir() const {
  return data_dir_;
}

// --- Windows ---

Result<void> FakePlatform::create_window(const WindowSpec& spec) {
  std::lock_guard lock(mutex);
  record("create_window " + spec.label);
  if (failing_window_builds.count(spec.label))
    return make_error("window " + spec.label + " could not be built");
  FakeWindow window;
  window.spec = spec;
  window.visible = spec.visible;
  window.width = spec.width;
  window.height = spec.height;
  window.url = "quillo://localhost" + spec.page;
  windows[spec.label] = window;
  return {};
}

bool FakePlatform::window_exists(std::string_view label) const {
  std::lock_guard lock(mutex);
  return find(label) != nullptr;
}

bool FakePlatform::is_window_visible(std::string_view label) const {
  std::lock_guard lock(mutex);
  const FakeWindow* w = find(label);
  return w && w->visible;
}

bool FakePlatform::show_window(std::string_view label) {
  std::lock_guard lock(mutex);
  record("show_window " + std::string(label));
  FakeWindow* w = find(label);
  if (!w) return false;
  w->visible = true;
  return true;
}

bool FakePlatform::hide_window(std::string_view label) {
  std::lock_guard lock(mutex);
  record("hide_window " + std::string(label));
  FakeWindow* w = find(label);
  if (!w) return false;
  if (const auto it = undrawn_.find(label); it != undrawn_.end()) undrawn_.erase(it);
  w->visible = false;
  w->focused = false;
  return true;
}

bool FakePlatform::unminimize_window(std::string_view label) {
  std::lock_guard lock(mutex);
  record("unminimize_window " + std::string(label));
  FakeWindow* w = find(label);
  if (!w) return false;
  w->minimized = false;
  return true;
}

bool FakePlatform::focus_window(std::string_view label) {
  std::lock_guard lock(mutex);
  record("focus_window " + std::string(label));
  FakeWindow* w = find(label);
  if (!w) return false;
  for (auto& [name, other] : windows)
    other.focused = false;
  w->focused = true;
  return true;
}

bool FakePlatform::show_and_focus_panel(std::string_view label) {
  std::lock_guard lock(mutex);
  record("show_and_focus_panel " + std::string(label));
  FakeWindow* w = find(label);
  if (!w) return false;
  for (auto& [name, other] : windows)
    other.focused = false;
  w->visible = true;
  w->focused = true;
  return true;
}

bool FakePlatform::show_panel_inactive(std::string_view label, std::function<void()> drawn) {
  {
    std::lock_guard lock(mutex);
    record("show_panel_inactive " + std::string(label));
    FakeWindow* w = find(label);
    if (!w) return false;
    w->visible = true;
    if (!pages_draw_at_once) {
      undrawn_.insert_or_assign(std::string(label), std::move(drawn));
      return true;
    }
    if (const auto it = undrawn_.find(label); it != undrawn_.end()) undrawn_.erase(it);
  }
  if (drawn) drawn();
  return true;
}

void FakePlatform::draw_pages() {
  std::map<std::string, std::function<void()>, std::less<>> waiting;
  {
    std::lock_guard lock(mutex);
    waiting.swap(undrawn_);
  }
  for (auto& [label, drawn] : waiting)
    if (drawn) drawn();
}

bool FakePlatform::set_inner_size(std::string_view label, double width, double height) {
  std::lock_guard lock(mutex);
  record("set_inner_size " + std::string(label));
  FakeWindow* w = find(label);
  if (!w) return false;
  w->width = width;
  w->height = height;
  return true;
}

bool FakePlatform::move_window(std::string_view label, WindowPosition top_left) {
  std::lock_guard lock(mutex);
  record("move_window " + std::string(label) + " " + std::to_string(top_left.x) + " " +
         std::to_string(top_left.y));
  FakeWindow* w = find(label);
  if (!w) return false;
  w->position = top_left;
  return true;
}

std::optional<WindowPosition> FakePlatform::outer_position(std::string_view label) const {
  std::lock_guard lock(mutex);
  const FakeWindow* w = find(label);
  if (!w) return std::nullopt;
  return w->position;
}

bool FakePlatform::set_theme(std::string_view label, std::optional<std::string> theme) {
  std::lock_guard lock(mutex);
  record("set_theme " + std::string(label) + " " + theme.value_or("system"));
  FakeWindow* w = find(label);
  if (!w) return false;
  w->theme = std::move(theme);
  return true;
}

bool FakePlatform::set_ignore_mouse(std::string_view label, bool ignore) {
  std::lock_guard lock(mutex);
  record("set_ignore_mouse " + std::string(label));
  FakeWindow* w = find(label);
  if (!w) return false;
  w->ignore_mouse = ignore;
  return true;
}

// --- Pages ---

bool FakePlatform::load_url(std::string_view label, std::string_view url) {
  std::lock_guard lock(mutex);
  record("load_url " + std::string(label) + " " + std::string(url));
  FakeWindow* w = find(label);
  if (!w) return false;
  w->url = std::string(url);
  return true;
}

bool FakePlatform::eval_script(std::string_view label, std::string script) {
  std::lock_guard lock(mutex);
  if (!find(label)) return false;
  scripts.push_back({std::string(label), std::move(script), calls.size()});
  return true;
}

bool FakePlatform::emit(std::string_view event, const Json& payload) {
  std::lock_guard lock(mutex);
  emitted.push_back({std::string(event), payload});
  for (const auto& [window, events] : listeners)
    if (events.count(std::string(event))) delivered.push_back({window, {std::string(event), payload}});
  return true;
}

bool FakePlatform::emit_when_listening(std::string_view label, std::string_view event, const Json& payload) {
  std::lock_guard lock(mutex);
  emitted.push_back({std::string(event), payload});
  const auto it = listeners.find(label);
  if (it != listeners.end() && it->second.count(std::string(event)))
    delivered.push_back({std::string(label), {std::string(event), payload}});
  else
    held[{std::string(label), std::string(event)}] = payload;
  return true;
}

// --- Monitors ---

std::optional<PhysicalPoint> FakePlatform::pointer_position() const {
  std::lock_guard lock(mutex);
  ++pointer_queries;
  return pointer;
}

std::optional<Monitor> FakePlatform::monitor_at(PhysicalPoint point) const {
  std::lock_guard lock(mutex);
  for (const Monitor& m : monitors) {
    if (point.x >= m.x && point.x < m.x + m.width && point.y >= m.y && point.y < m.y + m.height) return m;
  }
  return std::nullopt;
}

std::optional<Monitor> FakePlatform::primary_monitor() const {
  std::lock_guard lock(mutex);
  if (monitors.empty()) return std::nullopt;
  return monitors.front();
}

size_t FakePlatform::monitor_count() const {
  std::lock_guard lock(mutex);
  return monitors.size();
}

// --- Tray ---

Result<void> FakePlatform::create_tray(const TraySpec& spec) {
  std::lock_guard lock(mutex);
  record("create_tray " + spec.id);
  if (tray_creation_fails) return make_error("tray could not be created");
  tray = spec;
  menu = spec.menu_order;
  for (const MenuItemSpec& item : spec.items)
    item_text[item.id] = item.text;
  return {};
}

bool FakePlatform::set_menu_item_text(std::string_view item_id, std::string_view text) {
  std::lock_guard lock(mutex);
  if (menu_operations_fail || !item_text.count(std::string(item_id))) return false;
  item_text[std::string(item_id)] = std::string(text);
  return true;
}

bool FakePlatform::insert_menu_item(std::string_view item_id, size_t position) {
  std::lock_guard lock(mutex);
  if (position == kMenuEnd) position = menu.size();
  record("insert_menu_item " + std::string(item_id) + " " + std::to_string(position));
  if (menu_operations_fail || position > menu.size()) return false;
  menu.insert(menu.begin() + static_cast<std::ptrdiff_t>(position), std::string(item_id));
  return true;
}

bool FakePlatform::remove_menu_item(std::string_view item_id) {
  std::lock_guard lock(mutex);
  record("remove_menu_item " + std::string(item_id));
  const auto it = std::find(menu.begin(), menu.end(), item_id);
  if (menu_operations_fail || it == menu.end()) return false;
  menu.erase(it);
  return true;
}

// --- System facilities ---

bool FakePlatform::open_url(std::string_view url) {
  std::lock_guard lock(mutex);
  record("open_url " + std::string(url));
  if (!open_url_succeeds) return false;
  opened_urls.emplace_back(url);
  return true;
}

Result<bool> FakePlatform::autostart_enabled() const {
  std::lock_guard lock(mutex);
  if (autostart_query_fails) return make_error("launch at login cannot be read");
  return autostart;
}

Result<void> FakePlatform::set_autostart(bool enabled) {
  std::lock_guard lock(mutex);
  record(std::string("set_autostart ") + (enabled ? "on" : "off"));
  if (autostart_change_fails) return make_error("launch at login cannot be changed");
  autostart = enabled;
  return {};
}

std::shared_ptr<NotificationCenter> FakePlatform::notification_center() {
  std::lock_guard lock(mutex);
  return notifications;
}

bool FakePlatform::open_notification_settings() {
  std::lock_guard lock(mutex);
  ++notification_settings_calls;
  return notification_settings_open;
}

GlobalShortcuts& FakePlatform::global_shortcuts() {
  return shortcuts;
}

}  // namespace quillo::testing
