#include "platform/gtk/web_context.h"

#include <string>

#include "platform/gtk/local_scheme.h"
#include "quillo_config.h"

namespace quillo::gtk {
namespace {

constexpr guint kWebProcessMemoryLimitMiB = 160;

// Web processes give memory back early and are killed (and the page reloaded) well before they grow large.
WebKitMemoryPressureSettings* lean_memory_pressure() {
  WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(settings, kWebProcessMemoryLimitMiB);
  webkit_memory_pressure_settings_set_conservative_threshold(settings, 0.25);
  webkit_memory_pressure_settings_set_strict_threshold(settings, 0.5);
  webkit_memory_pressure_settings_set_poll_interval(settings, 10.0);
  return settings;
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

Result<GObjectPtr<WebKitWebContext>> make_web_context() {
  WebKitMemoryPressureSettings* pressure = lean_memory_pressure();
  webkit_website_data_manager_set_memory_pressure_settings(pressure);  // the network process
  auto context = adopt(WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", pressure, nullptr)));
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

}  // namespace quillo::gtk
