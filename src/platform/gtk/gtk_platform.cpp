#include "platform/gtk/gtk_platform.h"

#include <gdk/gdkx.h>
#include <glib-unix.h>

#include <cmath>
#include <cstdio>
#include <thread>

#include "platform/gtk/autostart_entry.h"
#include "platform/gtk/bridge_message.h"
#include "platform/gtk/call_origin.h"
#include "platform/gtk/main_thread.h"
#include "platform/gtk/web_context.h"
#include "quillo_config.h"

namespace quillo::gtk {
namespace {

constexpr int kSetupFailureStatus = 101;
constexpr int kSecondLaunchUnansweredStatus = 1;
// How long a panel waits out of sight for its page to draw before it takes its place anyway, and its time
// starts. A page draws within a few frames; one that takes longer than this shows late rather than never.
constexpr std::chrono::milliseconds kDrawPatience{1000};

std::string not_allowed(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

int to_logical(int physical, int scale) {
  return static_cast<int>(std::lround(static_cast<double>(physical) / std::max(scale, 1)));
}

std::vector<Monitor> all_monitors() {
  std::vector<Monitor> monitors;
  GdkDisplay* display = gdk_display_get_default();
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    monitors.push_back({area.x * scale, area.y * scale, area.width * scale, area.height * scale,
                        static_cast<double>(scale)});
  }
  return monitors;
}

std::optional<Monitor> primary_of(GdkDisplay* display) {
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return std::nullopt;
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  return Monitor{area.x * scale, area.y * scale, area.width * scale, area.height * scale,
                 static_cast<double>(scale)};
}

std::filesystem::path autostart_file() {
  return std::filesystem::path(g_get_user_config_dir()) / "autostart" /
         (std::string(config::identifier) + ".desktop");
}

gboolean on_end_signal(gpointer platform) {
  static_cast<GtkPlatform*>(platform)->exit(0);
  return G_SOURCE_CONTINUE;
}

}  // namespace

// --- Construction ---

namespace {
std::optional<std::filesystem::path> resolve_data_dir() {
  const char* base = g_get_user_data_dir();
  if (!base || !*base) return std::nullopt;
  return std::filesystem::path(base) / std::string(config::identifier);
}
}  // namespace

Result<std::unique_ptr<GtkPlatform>> GtkPlatform::create() {
  // After a restart into an update, before anything is started (the web context starts processes).
  if (const auto data_dir = resolve_data_dir()) SingleInstance::keep_inherited_lock_from_children(*data_dir);
  adopt_main_thread();
  prepare_web_process_environment();
  // Global shortcuts are X11 key grabs; in a Wayland session GTK runs through XWayland.
  gdk_set_allowed_backends("x11");
  // No command-line option is read: GTK gets no arguments.
  if (!gtk_init_check(nullptr, nullptr)) return make_error("cannot open the display");
  auto platform = std::make_unique<GtkPlatform>(Key{});
  auto context = make_web_context(platform->app_data_dir());
  if (!context) return Error{context.error()};
  platform->context_ = std::move(*context);
  return platform;
}

GtkPlatform::GtkPlatform(Key)
    : data_dir_(resolve_data_dir()),
      geometry_(data_dir_),
      installer_(RestartHandover{
          // The lock passes to the next process, so that no second instance starts in between, nor beside
          // this one when the re-execution fails; the next process listens on the socket anew.
          [this] {
            geometry_.save_now();
            if (instance_) instance_->keep_across_exec(true);
          },
          [this] {
            if (instance_) instance_->keep_across_exec(false);
          }}) {}

GtkPlatform::~GtkPlatform() {
  key_grabs_.reset();
  tray_.reset();
  destroy_windows();
  if (loop_) g_main_loop_unref(loop_);
}

// --- Event loop and threads ---

int GtkPlatform::run(PlatformHooks hooks) {
  hooks_ = std::move(hooks);
  if (data_dir_) {
    instance_ = SingleInstance::claim(*data_dir_);
    if (!instance_) {
      if (auto told = SingleInstance::notify_running(*data_dir_); !told) {
        // Nothing came up and nothing runs here: the user must learn why.
        std::fprintf(stderr, "[quillo] Quillo is already running but could not be brought forward (%s)\n",
                     told.error().c_str());
        return kSecondLaunchUnansweredStatus;
      }
      return 0;
    }
    if (instance_->holds_lock()) installer_.remove_leftovers();
  }

  loop_ = g_main_loop_new(nullptr, FALSE);
  const guint interrupt = g_unix_signal_add(SIGINT, on_end_signal, this);
  const guint terminate = g_unix_signal_add(SIGTERM, on_end_signal, this);
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer self) -> gboolean {
        auto& platform = *static_cast<GtkPlatform*>(self);
        if (platform.hooks_.setup) {
          if (auto done = platform.hooks_.setup(); !done) {
            std::fprintf(stderr, "error while running Quillo: %s\n", done.error().c_str());
            platform.ending_ = true;
            platform.end_loop(kSetupFailureStatus);
            return G_SOURCE_REMOVE;
          }
        }
        if (platform.instance_) {
          auto listening = platform.instance_->listen([&platform] {
            if (platform.hooks_.second_instance) platform.hooks_.second_instance();
          });
          if (!listening) std::fprintf(stderr, "[quillo] %s\n", listening.error().c_str());
        }
        return G_SOURCE_REMOVE;
      },
      this, nullptr);

  if (!ending_) g_main_loop_run(loop_);
  // An update installed on the way out is started by the next launch, not by this process.
  installer_.discard_replaced();

  g_source_remove(interrupt);
  g_source_remove(terminate);
  key_grabs_.reset();
  tray_.reset();
  destroy_windows();
  instance_.reset();
  return exit_code_;
}

void GtkPlatform::exit(int code) {
  run_on_main([this, code] {
    if (ending_) return;
    ending_ = true;
    if (hooks_.exit) hooks_.exit();
    geometry_.save_now();
    end_loop(code);
  });
}

void GtkPlatform::end_loop(int code) {
  exit_code_ = code;
  if (loop_) g_main_loop_quit(loop_);
}

void GtkPlatform::run_on_main_thread(std::function<void()> work) {
  run_on_main(std::move(work));
}

bool GtkPlatform::is_main_thread() const {
  return on_main_thread();
}

// --- Clocks ---

MonotonicTime GtkPlatform::monotonic_now() const {
  return std::chrono::steady_clock::now();
}

WallTime GtkPlatform::wall_now() const {
  return std::chrono::system_clock::now();
}

void GtkPlatform::sleep_for(std::chrono::milliseconds duration) {
  std::this_thread::sleep_for(duration);
}

// --- Files ---

std::optional<std::filesystem::path> GtkPlatform::app_data_dir() const {
  return data_dir_;
}

// --- Windows ---

void GtkPlatform::destroy_windows() {
  for (const auto& [label, window] : windows_)
    geometry_.forget(window->window());
  local_pages_view_ = nullptr;
  windows_.clear();
  std::lock_guard lock(known_mutex_);
  known_windows_.clear();
  visible_windows_.clear();
}

WebWindow* GtkPlatform::find(std::string_view label) const {
  const auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

bool GtkPlatform::window_action(std::string_view label, std::function<bool(WebWindow&)> action) {
  auto carry_out = [this, label = std::string(label), action = std::move(action)] {
    WebWindow* window = find(label);
    return window && action(*window);
  };
  if (on_main_thread()) return carry_out();
  if (!window_exists(label)) return false;
  run_on_main([carry_out = std::move(carry_out)] { carry_out(); });
  return true;
}

Result<void> GtkPlatform::create_window(const WindowSpec& spec) {
  if (on_main_thread()) return create_window_here(spec);
  Result<void> made;
  run_on_main_and_wait([&] { made = create_window_here(spec); });
  return made;
}

Result<void> GtkPlatform::create_window_here(const WindowSpec& spec) {
  if (find(spec.label)) return make_error("a window labelled " + spec.label + " already exists");
  // The local panels share one web process; window `main`, which shows the web app, has its own.
  WebKitWebView* related = spec.kind == WindowKind::normal ? nullptr : local_pages_view_;
  auto made = WebWindow::create(spec, context_.get(), related, *this);
  if (!made) return Error{made.error()};
  WebWindow& window = **made;
  if (spec.kind != WindowKind::normal && !local_pages_view_) local_pages_view_ = window.view();
  if (spec.remember_geometry)
    geometry_.restore_and_track(window.window(), spec.label,
                                spec.min_width ? static_cast<int>(std::lround(*spec.min_width)) : 1,
                                spec.min_height ? static_cast<int>(std::lround(*spec.min_height)) : 1);
  {
    std::lock_guard lock(known_mutex_);
    known_windows_.insert(spec.label);
  }
  windows_.emplace(spec.label, std::move(*made));
  if (spec.visible) gtk_widget_show(GTK_WIDGET(window.window()));
  return {};
}

bool GtkPlatform::window_exists(std::string_view label) const {
  std::lock_guard lock(known_mutex_);
  return known_windows_.find(label) != known_windows_.end();
}

bool GtkPlatform::is_window_visible(std::string_view label) const {
  std::lock_guard lock(known_mutex_);
  return visible_windows_.find(label) != visible_windows_.end();
}

bool GtkPlatform::show_window(std::string_view label) {
  return window_action(label, [](WebWindow& window) {
    gtk_widget_show(GTK_WIDGET(window.window()));
    return true;
  });
}

bool GtkPlatform::hide_window(std::string_view label) {
  return window_action(label, [](WebWindow& window) {
    window.drop_pending_focus();
    gtk_widget_hide(GTK_WIDGET(window.window()));
    return true;
  });
}

bool GtkPlatform::unminimize_window(std::string_view label) {
  return window_action(label, [](WebWindow& window) {
    gtk_window_deiconify(window.window());
    return true;
  });
}

bool GtkPlatform::focus_window(std::string_view label) {
  return window_action(label, [](WebWindow& window) {
    window.focus();
    return true;
  });
}

bool GtkPlatform::show_and_focus_panel(std::string_view label) {
  return window_action(label, [](WebWindow& window) {
    window.show_and_focus();
    return true;
  });
}

bool GtkPlatform::show_panel_inactive(std::string_view label, std::function<void()> drawn) {
  return window_action(label, [drawn = std::move(drawn)](WebWindow& window) {
    window.show_inactive_when_drawn(drawn, kDrawPatience);
    return true;
  });
}

bool GtkPlatform::set_inner_size(std::string_view label, double width, double height) {
  if (!std::isfinite(width) || !std::isfinite(height) || width < 1 || height < 1) return false;
  return window_action(label, [width, height](WebWindow& window) {
    window.set_inner_size(static_cast<int>(std::lround(width)), static_cast<int>(std::lround(height)));
    return true;
  });
}

bool GtkPlatform::move_window(std::string_view label, WindowPosition top_left) {
  return window_action(label, [top_left](WebWindow& window) {
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window.window()));
    window.move({to_logical(top_left.x, scale), to_logical(top_left.y, scale)});
    return true;
  });
}

std::optional<WindowPosition> GtkPlatform::outer_position(std::string_view label) const {
  return ask_main<WindowPosition>([this, label = std::string(label)]() -> std::optional<WindowPosition> {
    WebWindow* window = find(label);
    if (!window) return std::nullopt;
    const WindowPosition spot = window->position();
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window->window()));
    return WindowPosition{spot.x * scale, spot.y * scale};
  });
}

// WebKitGTK takes a page's preferred colour scheme from the process-wide GTK settings, so a theme cannot be
// given to one window; the pages apply the theme themselves (the `ui` and `toast` payloads carry it).
bool GtkPlatform::set_theme(std::string_view label, std::optional<std::string>) {
  return window_exists(label);
}

bool GtkPlatform::set_ignore_mouse(std::string_view label, bool ignore) {
  return window_action(label, [ignore](WebWindow& window) {
    window.set_ignore_mouse(ignore);
    return true;
  });
}

// --- Pages ---

bool GtkPlatform::load_url(std::string_view label, std::string_view url) {
  return window_action(label, [url = std::string(url)](WebWindow& window) {
    window.load(url);
    return true;
  });
}

bool GtkPlatform::eval_script(std::string_view label, std::string script) {
  return window_action(label, [script = std::move(script)](WebWindow& window) {
    window.evaluate(script);
    return true;
  });
}

bool GtkPlatform::emit(std::string_view event, const Json& payload) {
  if (!on_main_thread()) {
    run_on_main([this, event = std::string(event), payload] { emit(event, payload); });
    return true;
  }
  for (const std::string& window : listeners_.windows_listening(event))
    deliver(window, event, payload);
  return true;
}

bool GtkPlatform::emit_when_listening(std::string_view label, std::string_view event, const Json& payload) {
  if (!on_main_thread()) {
    run_on_main([this, label = std::string(label), event = std::string(event), payload] {
      emit_when_listening(label, event, payload);
    });
    return true;
  }
  if (!find(label)) return false;
  if (listeners_.listens(label, event)) {
    deliver(label, event, payload);
    return true;
  }
  held_events_[std::string(label)][std::string(event)] = payload;
  return true;
}

void GtkPlatform::deliver(std::string_view window, std::string_view event, const Json& payload) {
  if (WebWindow* target = find(window)) target->evaluate(delivery_script(event, payload));
}

// The page's bridge keeps an event that comes while its listen call is still being answered.
void GtkPlatform::deliver_held(std::string_view window, std::string_view event) {
  const auto held = held_events_.find(window);
  if (held == held_events_.end()) return;
  const auto it = held->second.find(event);
  if (it == held->second.end()) return;
  const Json payload = std::move(it->second);
  held->second.erase(it);
  if (held->second.empty()) held_events_.erase(held);
  deliver(window, event, payload);
}

// --- The page bridge ---

void GtkPlatform::bridge_call(WebWindow& window, BridgeRequest request, std::shared_ptr<BridgeReply> reply) {
  IpcCall call{std::move(request.command), std::move(request.args), window.label(), std::move(request.url)};
  // The relay reports the page's own location. It is believed only on the origin the webview last committed:
  // a frame of another origin, or a page that is already being replaced, gets nothing.
  if (!same_origin(call.url, window.committed_uri()))
    return reply->answer(make_error(not_allowed(call.command)));
  if (!hooks_.permit) return reply->answer(make_error(not_allowed(call.command)));
  if (auto permitted = hooks_.permit(call); !permitted) return reply->answer(Error{permitted.error()});
  if (is_event_command(call.command)) return serve_event_command(window, call, *reply);
  if (!hooks_.ipc) return reply->answer(make_error("Command " + call.command + " not found"));
  hooks_.ipc(std::move(call), make_resolver(std::move(reply)));
}

void GtkPlatform::serve_event_command(WebWindow& caller, const IpcCall& call, BridgeReply& reply) {
  auto request = decode_event_request(call);
  if (!request) return reply.answer(Error{request.error()});
  switch (request->kind) {
    case EventRequest::Kind::listen:
      listeners_.listen(caller.label(), request->event);
      deliver_held(caller.label(), request->event);
      break;
    case EventRequest::Kind::unlisten:
      listeners_.unlisten(caller.label(), request->event);
      break;
    case EventRequest::Kind::emit:
      emit(request->event, request->payload);
      break;
    case EventRequest::Kind::emit_to:
      if (listeners_.listens(request->target, request->event))
        deliver(request->target, request->event, request->payload);
      break;
  }
  reply.answer(Json(nullptr));
}

// --- Window events ---

bool GtkPlatform::navigation_allowed(WebWindow& window, std::string_view uri) {
  return !hooks_.navigation_allowed || hooks_.navigation_allowed(window.label(), uri);
}

void GtkPlatform::new_window_requested(WebWindow& window, std::string_view uri) {
  if (hooks_.new_window_requested) hooks_.new_window_requested(window.label(), uri);
}

void GtkPlatform::page_load(WebWindow& window, std::string_view uri, PageLoad phase) {
  if (hooks_.page_load) hooks_.page_load(window.label(), uri, phase);
}

void GtkPlatform::page_committed(WebWindow& window) {
  listeners_.forget(window.label());
}

bool GtkPlatform::close_requested(WebWindow& window) {
  return hooks_.close_requested && hooks_.close_requested(window.label());
}

void GtkPlatform::focus_lost(WebWindow& window) {
  // Only a panel reports losing the keyboard (the capture bar hides then).
  if (window.kind() == WindowKind::panel && hooks_.focus_lost) hooks_.focus_lost(window.label());
}

void GtkPlatform::visibility_changed(WebWindow& window, bool visible) {
  std::lock_guard lock(known_mutex_);
  if (visible)
    visible_windows_.insert(window.label());
  else if (const auto it = visible_windows_.find(window.label()); it != visible_windows_.end())
    visible_windows_.erase(it);
}

void GtkPlatform::destroyed(WebWindow& window) {
  const std::string label = window.label();
  geometry_.forget(window.window());
  listeners_.forget(label);
  held_events_.erase(label);
  if (window.view() == local_pages_view_) local_pages_view_ = nullptr;
  {
    std::lock_guard lock(known_mutex_);
    known_windows_.erase(label);
    visible_windows_.erase(label);
  }
  windows_.erase(label);
}

// --- Monitors and pointer ---

std::optional<PhysicalPoint> GtkPlatform::pointer_position() const {
  return ask_main<PhysicalPoint>([]() -> std::optional<PhysicalPoint> {
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return std::nullopt;
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
    const int scale = monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
    return PhysicalPoint{static_cast<double>(x) * scale, static_cast<double>(y) * scale};
  });
}

std::optional<Monitor> GtkPlatform::monitor_at(PhysicalPoint point) const {
  return ask_main<Monitor>([point]() -> std::optional<Monitor> {
    for (const Monitor& m : all_monitors())
      if (point.x >= m.x && point.x < m.x + m.width && point.y >= m.y && point.y < m.y + m.height) return m;
    return std::nullopt;
  });
}

std::optional<Monitor> GtkPlatform::primary_monitor() const {
  return ask_main<Monitor>([]() { return primary_of(gdk_display_get_default()); });
}

size_t GtkPlatform::monitor_count() const {
  return ask_main<size_t>([]() -> std::optional<size_t> {
           return static_cast<size_t>(gdk_display_get_n_monitors(gdk_display_get_default()));
         })
      .value_or(0);
}

// --- Tray ---

Result<void> GtkPlatform::create_tray(const TraySpec& spec) {
  Result<void> made;
  run_on_main_and_wait([&] {
    if (tray_) {
      made = make_error("the tray exists already");
      return;
    }
    const auto icon_dir = std::filesystem::path(g_get_user_runtime_dir()) / std::string(config::identifier);
    auto tray = TrayIndicator::create(spec, icon_dir, [this](std::string_view id) {
      if (hooks_.tray_menu) hooks_.tray_menu(id);
    });
    if (!tray) {
      made = Error{tray.error()};
      return;
    }
    tray_ = std::move(*tray);
  });
  return made;
}

bool GtkPlatform::set_menu_item_text(std::string_view item_id, std::string_view text) {
  bool done = false;
  run_on_main_and_wait([&] { done = tray_ && tray_->set_text(item_id, text); });
  return done;
}

bool GtkPlatform::insert_menu_item(std::string_view item_id, size_t position) {
  bool done = false;
  run_on_main_and_wait([&] { done = tray_ && tray_->insert(item_id, position); });
  return done;
}

bool GtkPlatform::remove_menu_item(std::string_view item_id) {
  bool done = false;
  run_on_main_and_wait([&] { done = tray_ && tray_->remove(item_id); });
  return done;
}

// --- System facilities ---

bool GtkPlatform::open_url(std::string_view url) {
  // The opener takes a C string: a NUL would open a shorter URL than the one judged.
  if (url.find('\0') != std::string_view::npos) return false;
  auto launch = [url = std::string(url)] {
    GError* raw_error = nullptr;
    const auto context = make_launch_context();
    const gboolean launched = g_app_info_launch_default_for_uri(url.c_str(), context.get(), &raw_error);
    GErrorPtr error(raw_error);
    return launched == TRUE;
  };
  if (on_main_thread()) return launch();
  run_on_main([launch = std::move(launch)] { launch(); });
  return true;
}

Result<bool> GtkPlatform::autostart_enabled() const {
  std::error_code failed;
  const bool present = std::filesystem::is_regular_file(autostart_file(), failed);
  if (failed && failed != std::errc::no_such_file_or_directory)
    return make_error("cannot read " + autostart_file().string() + ": " + failed.message());
  return present;
}

Result<void> GtkPlatform::set_autostart(bool enabled) {
  const std::filesystem::path file = autostart_file();
  if (!enabled) {
    std::error_code failed;
    std::filesystem::remove(file, failed);
    if (failed) return make_error("cannot remove " + file.string() + ": " + failed.message());
    return {};
  }
  GError* raw_error = nullptr;
  GCharPtr program(g_file_read_link("/proc/self/exe", &raw_error));
  GErrorPtr link_error(raw_error);
  if (!program) return make_error("cannot find the running program: " + error_text(link_error.get()));
  if (g_mkdir_with_parents(file.parent_path().c_str(), 0700) != 0)
    return make_error("cannot create " + file.parent_path().string());
  const std::string text = autostart_entry_text(config::product_name, program.get());
  raw_error = nullptr;
  const gboolean written =
      g_file_set_contents(file.c_str(), text.c_str(), static_cast<gssize>(text.size()), &raw_error);
  GErrorPtr write_error(raw_error);
  if (!written) return make_error("cannot write " + file.string() + ": " + error_text(write_error.get()));
  return {};
}

GlobalShortcuts& GtkPlatform::global_shortcuts() {
  if (!key_grabs_)
    key_grabs_ = std::make_unique<X11KeyGrabs>(gdk_display_get_default(),
                                               [this](const Accelerator& shortcut, KeyState state) {
                                                 if (hooks_.global_shortcut)
                                                   hooks_.global_shortcut(shortcut, state);
                                               });
  return *key_grabs_;
}

// --- Installation ---

Installer& GtkPlatform::installer() {
  return installer_;
}

}  // namespace quillo::gtk
