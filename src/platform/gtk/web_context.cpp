#include "platform/gtk/web_context.h"

#include <filesystem>
#include <optional>
#include <string>

#include "platform/gtk/local_scheme.h"
#include "quillo_config.h"

namespace quillo::gtk {
namespace {

constexpr guint kWebProcessMemoryLimitMiB = 160;

constexpr const char* kCpuPaintingVariable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
// Set once at start-up, before any other thread runs; read on the main thread afterwards.
bool cpu_painting_set_here = false;

// Web processes (and the network process, whose TLS heap is the larger part of its own) give memory back
// early and are killed (and the page reloaded) well before they grow large. Each poll reads the process's
// smaps and, with these thresholds, releases what it can: a few ms of CPU in every process each time. Every
// 30 s holds idle memory where a 2 s poll did, for a seventh of the idle CPU (bench/e2e-measure.js: polls of
// 2, 15, 20 and 30 s measured side by side).
WebKitMemoryPressureSettings* lean_memory_pressure() {
  WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(settings, kWebProcessMemoryLimitMiB);
  webkit_memory_pressure_settings_set_conservative_threshold(settings, 0.1);
  webkit_memory_pressure_settings_set_strict_threshold(settings, 0.2);
  webkit_memory_pressure_settings_set_poll_interval(settings, 30.0);
  return settings;
}

// Cookies, storage and caches of the web app live in Quillo's own data directory, beside its state files;
// without a data directory nothing is kept at all.
GObjectPtr<WebKitWebsiteDataManager> make_website_data_manager(
    const std::optional<std::filesystem::path>& data_dir) {
  if (!data_dir) return adopt(webkit_website_data_manager_new_ephemeral());
  const std::string data = (*data_dir / "webkit" / "data").string();
  const std::string cache = (*data_dir / "webkit" / "cache").string();
  return adopt(webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory",
                                               cache.c_str(), nullptr));
}

Result<void> trust_test_certificate(WebKitWebContext* context) {
  if (config::trusted_test_cert_pem.empty()) return {};
  const std::string pem(config::trusted_test_cert_pem);
  GError* raw_error = nullptr;
  auto certificate =
      adopt(g_tls_certificate_new_from_pem(pem.c_str(), static_cast<gssize>(pem.size()), &raw_error));
  GErrorPtr error(raw_error);
  if (!certificate)
    return make_error("the trusted test certificate does not load: " + error_text(error.get()));
  const std::string host(config::web_app_host);
  webkit_web_context_allow_tls_certificate_for_host(context, certificate.get(), host.c_str());
  return {};
}

}  // namespace

void prepare_web_process_environment() {
  // The composited views are two small panels: their tiles are painted quickly on the CPU everywhere, and
  // without a GPU this spares the software GL renderer a painting job it does slowly and with a large cache.
  if (g_getenv(kCpuPaintingVariable)) return;
  g_setenv(kCpuPaintingVariable, "1", TRUE);
  cpu_painting_set_here = true;
}

GObjectPtr<GAppLaunchContext> make_launch_context() {
  auto context = adopt(g_app_launch_context_new());
  if (cpu_painting_set_here) g_app_launch_context_unsetenv(context.get(), kCpuPaintingVariable);
  return context;
}

Result<GObjectPtr<WebKitWebContext>> make_web_context(const std::optional<std::filesystem::path>& data_dir) {
  WebKitMemoryPressureSettings* pressure = lean_memory_pressure();
  webkit_website_data_manager_set_memory_pressure_settings(pressure);  // the network process
  const auto website_data = make_website_data_manager(data_dir);
  auto context =
      adopt(WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", pressure,
                                            "website-data-manager", website_data.get(), nullptr)));
  webkit_memory_pressure_settings_free(pressure);
  if (!context) return make_error("the web context could not be created");

  webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_set_sandbox_enabled(context.get(), TRUE);
  register_local_scheme(context.get());
  if (auto trusted = trust_test_certificate(context.get()); !trusted) return Error{trusted.error()};
  return context;
}

void apply_lean_settings(WebKitSettings* settings) {
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_page_cache(settings, FALSE);
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
}

// Without compositing, WebKitGTK 2.50 keeps a view's pixels in a backing store of this process and blends
// every partial update over it: the copy it asks for is lost on the way. In a view with a transparent
// background nothing then clears what a page stops drawing, so each frame of the toast's morph, a fade, or
// the bar's translucent backdrop repainted stays on screen as trails. A composited view draws every frame
// afresh.
void apply_transparent_view_settings(WebKitSettings* settings) {
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
}

}  // namespace quillo::gtk
