#include "rpc/http_post.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <bit>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "rpc/public_roots.hpp"
#include "rpc/rpc_call.hpp"

namespace tollvane::rpc {
namespace {

constexpr const char* kUserAgent = "Tollvane/" TOLLVANE_VERSION;
constexpr long kConnectLimitMs = 30'000;
constexpr long kMaxRedirects = 5;

CURLcode global_init() {
  static std::once_flag once;
  static CURLcode result = CURLE_OK;
  std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  return result;
}

struct Sink {
  CURL* handle = nullptr;
  std::string body;
  bool over_cap = false;
};

std::size_t take_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& sink = *static_cast<Sink*>(user);
  const std::size_t n = size * count;
  long status = 0;
  curl_easy_getinfo(sink.handle, CURLINFO_RESPONSE_CODE, &status);
  const std::size_t cap = status >= 400 ? kMaxErrorBodyBytes : kMaxReplyBytes;
  if (sink.body.size() > cap || n > cap - sink.body.size()) {
    sink.over_cap = true;
    return CURL_WRITEFUNC_ERROR;
  }
  // Grow in powers of two up to the cap. std::string::reserve may round a
  // request up to twice the old capacity, past the cap; a fresh string gets
  // the capacity it asks for.
  if (sink.body.size() + n > sink.body.capacity()) {
    std::string bigger;
    bigger.reserve(std::min(cap, std::bit_ceil(sink.body.size() + n)));
    bigger.append(sink.body);
    sink.body.swap(bigger);
  }
  sink.body.append(data, n);
  return n;
}

HttpExchange network_error(std::string detail, long status = 0) {
  // libcurl's descriptions sometimes end in a line break.
  while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r')) detail.pop_back();
  HttpExchange exchange;
  exchange.outcome = HttpExchange::Outcome::kNetworkError;
  exchange.status = status;
  exchange.detail = std::move(detail);
  return exchange;
}

bool is_https(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  if (url.size() < kScheme.size()) return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    char c = url[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kScheme[i]) return false;
  }
  return true;
}

std::mutex& test_roots_mutex() {
  static std::mutex m;
  return m;
}

std::string& test_roots() {
  static std::string pem;
  return pem;
}

}  // namespace

void trust_also_for_tests(std::string pem) {
  std::lock_guard lock(test_roots_mutex());
  test_roots() = std::move(pem);
}

HttpExchange post_json(const std::string& url, std::string_view body) {
  if (const CURLcode init = global_init(); init != CURLE_OK) {
    return network_error(curl_easy_strerror(init));
  }
  const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(),
                                                                   &curl_easy_cleanup);
  if (!handle) return network_error("could not create a transfer");
  CURL* const h = handle.get();

  // "Expect:" stops libcurl from holding larger bodies back for a 100-continue.
  curl_slist* list = curl_slist_append(nullptr, "Content-Type: application/json");
  if (list != nullptr) list = curl_slist_append(list, "Expect:");
  const std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(list,
                                                                            &curl_slist_free_all);
  if (!headers) return network_error("could not build the request headers");

  std::string with_test_roots;
  std::string_view trusted = kPublicRoots;
  {
    std::lock_guard lock(test_roots_mutex());
    if (!test_roots().empty()) {
      with_test_roots = std::string(kPublicRoots) + "\n" + test_roots();
      trusted = with_test_roots;
    }
  }
  curl_blob roots{
      .data = const_cast<char*>(trusted.data()), .len = trusted.size(), .flags = CURL_BLOB_NOCOPY};
  char error_text[CURL_ERROR_SIZE] = {};
  Sink sink;
  sink.handle = h;

  // libcurl checks no option types in C++; every value below has the exact
  // type its option takes.
  const CURLcode set[] = {
      curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text),
      curl_easy_setopt(h, CURLOPT_URL, url.c_str()),
      // An address taken from settings must never reach file:, ftp: and the like.
      curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https"),
      // What was asked for over TLS must not be sent on in the clear.
      curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, is_https(url) ? "https" : "http,https"),
      curl_easy_setopt(h, CURLOPT_POST, 1L),
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data()),
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size())),
      curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get()),
      curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip"),
      curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent),
      curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, kTimeLimitMs),
      curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, kConnectLimitMs),
      curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L),
      curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects),
      curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L),
      curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L),
      curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L),
      curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &roots),
      curl_easy_setopt(h, CURLOPT_CAINFO, static_cast<const char*>(nullptr)),
      curl_easy_setopt(h, CURLOPT_CAPATH, static_cast<const char*>(nullptr)),
      curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &take_body),
      curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink),
  };
  // A transfer missing any of these settings is not one we are willing to make.
  for (const CURLcode code : set) {
    if (code != CURLE_OK) return network_error(curl_easy_strerror(code));
  }

  const CURLcode done = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  if (done != CURLE_OK && !sink.over_cap) {
    return network_error(error_text[0] != '\0' ? error_text : curl_easy_strerror(done), status);
  }
  HttpExchange exchange;
  exchange.outcome =
      sink.over_cap ? HttpExchange::Outcome::kTooLarge : HttpExchange::Outcome::kReply;
  exchange.status = status;
  if (!sink.over_cap) exchange.body = std::move(sink.body);
  return exchange;
}

}  // namespace tollvane::rpc
