/*
 * Answers WebKit's requests for the application's own URI scheme from files embedded in the
 * program. A request's URI is reduced to an asset path, looked up and decompressed, and the bytes
 * are handed to WebKit with their type and the content security policy. The 404 answer takes the
 * same route through finish, so it carries the policy as well.
 */
#include "asset_scheme.hpp"

#include <libsoup/soup.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assets.hpp"

namespace tollvane::shell {

namespace {

void finish(WebKitURISchemeRequest* request, int status, const char* reason,
            std::string_view content_type, std::vector<unsigned char> body) {
  const std::size_t size = body.size();
  // The bytes move to the heap because WebKit may read the stream after this function has
  // returned. The GBytes free function deletes the vector once the last reference goes. The size
  // is read beforehand, since the move leaves body without its contents.
  auto* owned = new std::vector<unsigned char>(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), size, [](gpointer p) { delete static_cast<std::vector<unsigned char>*>(p); },
      owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason);
  const std::string type(content_type);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  // The response takes ownership of these headers when they are set, so they are not released
  // below.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy",
                              std::string(kContentSecurityPolicy).c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  // These drop the local references only; WebKit holds its own for as long as it needs them.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const std::optional<std::string> path = asset_path_of(uri != nullptr ? uri : "");
  const EmbeddedAsset* asset = path ? find_asset(*path, embedded_assets()) : nullptr;
  std::optional<std::vector<unsigned char>> body;
  if (asset != nullptr) body = decompress(*asset);
  // A URI outside the origin, an unknown path and data that fails to decode all end here. Past
  // this point asset cannot be null, because body is filled only from a found asset.
  if (!body) {
    constexpr std::string_view text = "Not found\n";
    finish(request, 404, "Not Found", "text/plain; charset=utf-8",
           std::vector<unsigned char>(text.begin(), text.end()));
    return;
  }
  finish(request, 200, "OK", asset->content_type, std::move(*body));
}

}  // namespace

void register_app_scheme(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, std::string(kScheme).c_str(), serve, nullptr,
                                         nullptr);
}

}  // namespace tollvane::shell
