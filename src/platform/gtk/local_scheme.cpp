/*
 * Serves requests for the local scheme from the asset table. Each request's address is parsed, its
 * host checked and its path looked up. A hit becomes a 200 response with the asset's content type,
 * and every miss finishes the request with an error. Registering the scheme also marks it secure
 * and CORS-enabled in the context's security manager.
 */
#include "platform/gtk/local_scheme.h"

#include <string>

#include "config/assets.h"
#include "platform/gtk/glib_handles.h"
#include "quillo_config.h"

namespace quillo::gtk {
namespace {

// Every failure is reported as G_IO_ERROR_NOT_FOUND with the reason in the message, and callers
// return right after so the request is finished only once.
void fail(WebKitURISchemeRequest* request, const std::string& why) {
  GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, why.c_str()));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  const std::string uri = text_or_empty(webkit_uri_scheme_request_get_uri(request));
  // An address that cannot be parsed goes to fail before any host check.
  GUri* parsed = g_uri_parse(uri.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return fail(request, "bad address " + uri);
  const std::string host = text_or_empty(g_uri_get_host(parsed));
  const std::string path = text_or_empty(g_uri_get_path(parsed));
  // Host and path were already copied into strings, so they stay valid after the parsed address is
  // freed.
  g_uri_unref(parsed);
  // Only one host is served, so a request for any other host under the scheme is refused.
  if (host != config::local_scheme_host) return fail(request, "no such host " + host);

  auto asset = serve_asset(path);
  if (!asset) return fail(request, "no page at " + path);
  // g_bytes_new copies the asset's bytes, and the stream keeps its own reference, so dropping ours
  // here is fine.
  GBytes* bytes = g_bytes_new(asset->bytes.data(), asset->bytes.size());
  auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  auto response =
      adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(asset->bytes.size())));
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  webkit_uri_scheme_response_set_content_type(response.get(), asset->content_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void register_local_scheme(WebKitWebContext* context) {
  const std::string scheme(config::local_scheme);
  // No user data or destroy notify is passed, because serve keeps no state of its own.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace quillo::gtk
