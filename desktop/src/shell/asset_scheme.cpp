/*
 * Answers the web view's requests for the custom scheme from memory. register_asset_scheme() gives
 * WebKit the callback serve() with the application context as its data; each request then looks up
 * one file and finishes with either an error or a 200 response. is_asset_uri() is a separate test
 * on an address and needs no registration.
 */
#include "shell/asset_scheme.h"

#include <spdlog/spdlog.h>

#include <cstring>
#include <string>

namespace kelm::shell {

namespace {

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto* app = static_cast<const config::AppContext*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto file = config::serve_page_file(app->assets, app->page_settings, path != nullptr ? path : "/");
  if (!file) {
    spdlog::error("serving {}: {}", path != nullptr ? path : "", file.error().message);
    GError* error =
        g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, file.error().message.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The bytes move into a heap string that the GBytes points into without a copy and deletes with
  // its last reference. A local string would be gone while WebKit still reads the stream.
  auto* owned = new std::string(std::move(file->bytes));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_content_type(response, file->content_type.c_str());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", file->content_type.c_str());
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", kAssetOrigin);
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The request keeps the references it needs; these calls drop only the ones made here.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

bool is_asset_uri(const char* uri) {
  return uri != nullptr && std::strncmp(uri, "kelm://", 7) == 0;
}

void register_asset_scheme(WebKitWebContext* context, const config::AppContext* app) {
  // There is no destroy notify because the context only borrows `app`; serve() casts it back to
  // const.
  webkit_web_context_register_uri_scheme(context, kAssetScheme, serve,
                                         const_cast<config::AppContext*>(app), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAssetScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAssetScheme);
}

}  // namespace kelm::shell
