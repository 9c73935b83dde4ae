#include "rpc/http_post.hpp"

#include <curl/curl.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "base/ascii.hpp"
#include "rpc/public_roots.hpp"
#include "rpc/rpc_call.hpp"

namespace tollvane::rpc {
namespace {

constexpr const char* kUserAgent = "Tollvane/" TOLLVANE_VERSION;
constexpr long kConnectLimitMs = 30'000;
constexpr long kMaxRedirects = 5;
// Idle connections kept: enough for every network's endpoint and the parallel
// calls of a node that refuses batches.
constexpr long kMaxIdleConnections = 64;
// How long the transport thread sleeps between looks while transfers run;
// libcurl's own timers and new work wake it sooner.
constexpr int kPollMs = 1000;
constexpr int kMmapThresholdBytes = 1 << 20;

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
  // Grow in powers of two up to the cap, or at once to the announced length
  // when it fits, so replies read side by side copy no half-grown bodies.
  // std::string::reserve may round a request up to twice the old capacity,
  // past the cap; a fresh string gets the capacity it asks for.
  if (sink.body.size() + n > sink.body.capacity()) {
    curl_off_t announced = -1;
    curl_easy_getinfo(sink.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    std::size_t wanted = std::bit_ceil(sink.body.size() + n);
    if (announced > 0 && static_cast<std::size_t>(announced) >= sink.body.size() + n) {
      wanted = static_cast<std::size_t>(announced);
    }
    std::string bigger;
    bigger.reserve(std::min(cap, wanted));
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
  return url.size() >= kScheme.size() && ascii_iequal(url.substr(0, kScheme.size()), kScheme);
}

std::mutex& test_roots_mutex() {
  static std::mutex m;
  return m;
}

std::string& test_roots() {
  static std::string pem;
  return pem;
}

// The transfers of one post_json_all call; `left` is guarded by the
// transport's mutex.
struct Group {
  std::size_t left = 0;
  std::condition_variable done;
};

// One POST, from the moment it is handed over until its exchange is filled in.
// The calling thread owns it and waits until its group is done.
struct Transfer {
  HttpRequest request;
  HttpExchange* out = nullptr;
  Group* group = nullptr;
  std::string url;
  std::string trusted;  // the built-in roots and the test's, when a test added some
  curl_blob roots{};
  char error_text[CURL_ERROR_SIZE] = {};
  Sink sink;
};

// Owns the multi handle, its connection cache and the TLS session cache; only
// its own thread touches them. Built on first use and never destroyed, so a
// process can end while the thread waits.
class Transport {
 public:
  Transport() {
#ifdef __GLIBC__
    // Replies of up to 16 MiB are read side by side and freed once decoded.
    // glibc's sliding mmap threshold would leave such blocks in this thread's
    // arena afterwards, out of reach of the threads that decode; a fixed
    // threshold hands them back to the system when they are freed.
    mallopt(M_MMAP_THRESHOLD, kMmapThresholdBytes);
#endif
    init_ = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (init_ != CURLE_OK) return;
    // "Expect:" stops libcurl from holding larger bodies back for a 100-continue.
    headers_ = curl_slist_append(nullptr, "Content-Type: application/json");
    if (headers_ != nullptr) headers_ = curl_slist_append(headers_, "Expect:");
    multi_ = curl_multi_init();
    sessions_ = curl_share_init();
    if (headers_ == nullptr || multi_ == nullptr || sessions_ == nullptr ||
        curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, kMaxIdleConnections) != CURLM_OK ||
        curl_multi_setopt(multi_, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX) != CURLM_OK ||
        curl_share_setopt(sessions_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) != CURLSHE_OK) {
      multi_ = nullptr;
      return;
    }
    std::thread([this] { run(); }).detach();
  }

  // Runs `transfers` and returns once every one has its exchange.
  void perform(std::span<Transfer> transfers) {
    if (init_ != CURLE_OK || multi_ == nullptr) {
      for (auto& t : transfers) {
        *t.out = network_error(init_ != CURLE_OK ? curl_easy_strerror(init_)
                                                 : "could not create a transfer");
      }
      return;
    }
    Group group;
    group.left = transfers.size();
    {
      std::lock_guard lock(mutex_);
      for (auto& t : transfers) {
        t.group = &group;
        queue_.push_back(&t);
      }
    }
    work_.notify_one();
    curl_multi_wakeup(multi_);
    std::unique_lock lock(mutex_);
    group.done.wait(lock, [&] { return group.left == 0; });
  }

 private:
  void run() {
    std::vector<Transfer*> incoming;
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        // Idle, the thread makes no libcurl calls at all.
        work_.wait(lock, [&] { return running_ > 0 || !queue_.empty(); });
        incoming.swap(queue_);
      }
      for (Transfer* t : incoming) start(*t);
      incoming.clear();
      int still_running = 0;
      curl_multi_perform(multi_, &still_running);
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
        if (message->msg != CURLMSG_DONE) continue;
        Transfer* t = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &t);
        finish(*t, message->easy_handle, message->data.result);
      }
      if (running_ > 0) curl_multi_poll(multi_, nullptr, 0, kPollMs, nullptr);
    }
  }

  void start(Transfer& t) {
    CURL* const h = curl_easy_init();
    if (h == nullptr) {
      complete(t, network_error("could not create a transfer"));
      return;
    }
    t.sink.handle = h;
    t.roots = {
        .data = const_cast<char*>(t.trusted.empty() ? kPublicRoots.data() : t.trusted.data()),
        .len = t.trusted.empty() ? kPublicRoots.size() : t.trusted.size(),
        .flags = CURL_BLOB_NOCOPY};
    // libcurl checks no option types in C++; every value below has the exact
    // type its option takes.
    const CURLcode set[] = {
        curl_easy_setopt(h, CURLOPT_PRIVATE, &t),
        curl_easy_setopt(h, CURLOPT_SHARE, sessions_),
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, t.error_text),
        curl_easy_setopt(h, CURLOPT_URL, t.url.c_str()),
        // An address taken from settings must never reach file:, ftp: and the like.
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https"),
        // What was asked for over TLS must not be sent on in the clear.
        curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, is_https(t.url) ? "https" : "http,https"),
        curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS)),
        // Calls made together to one https endpoint share its first connection
        // once it offers HTTP/2, instead of each opening its own.
        curl_easy_setopt(h, CURLOPT_PIPEWAIT, is_https(t.url) ? 1L : 0L),
        curl_easy_setopt(h, CURLOPT_POST, 1L),
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, t.request.body.data()),
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(t.request.body.size())),
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers_),
        curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip"),
        curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent),
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, kTimeLimitMs),
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, kConnectLimitMs),
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L),
        curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects),
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L),
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L),
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L),
        curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &t.roots),
        curl_easy_setopt(h, CURLOPT_CAINFO, static_cast<const char*>(nullptr)),
        curl_easy_setopt(h, CURLOPT_CAPATH, static_cast<const char*>(nullptr)),
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &take_body),
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &t.sink),
    };
    // A transfer missing any of these settings is not one we are willing to make.
    for (const CURLcode code : set) {
      if (code != CURLE_OK) {
        curl_easy_cleanup(h);
        complete(t, network_error(curl_easy_strerror(code)));
        return;
      }
    }
    if (curl_multi_add_handle(multi_, h) != CURLM_OK) {
      curl_easy_cleanup(h);
      complete(t, network_error("could not create a transfer"));
      return;
    }
    ++running_;
  }

  void finish(Transfer& t, CURL* h, CURLcode done) {
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    curl_multi_remove_handle(multi_, h);
    curl_easy_cleanup(h);
    --running_;
    if (done != CURLE_OK && !t.sink.over_cap) {
      complete(t, network_error(t.error_text[0] != '\0' ? t.error_text : curl_easy_strerror(done),
                                status));
      return;
    }
    HttpExchange exchange;
    exchange.outcome =
        t.sink.over_cap ? HttpExchange::Outcome::kTooLarge : HttpExchange::Outcome::kReply;
    exchange.status = status;
    if (!t.sink.over_cap) exchange.body = std::move(t.sink.body);
    complete(t, std::move(exchange));
  }

  // The last touch of `t`: once its group is done, the caller may return.
  void complete(Transfer& t, HttpExchange exchange) {
    *t.out = std::move(exchange);
    std::lock_guard lock(mutex_);
    if (--t.group->left == 0) t.group->done.notify_all();
  }

  CURLcode init_ = CURLE_FAILED_INIT;
  curl_slist* headers_ = nullptr;
  CURLM* multi_ = nullptr;
  CURLSH* sessions_ = nullptr;
  std::mutex mutex_;
  std::condition_variable work_;
  std::vector<Transfer*> queue_;
  // Transfers added to the multi handle and not finished; only the transport
  // thread touches it.
  std::size_t running_ = 0;
};

Transport& transport() {
  static Transport* const instance = new Transport();
  return *instance;
}

}  // namespace

void trust_also_for_tests(std::string pem) {
  std::lock_guard lock(test_roots_mutex());
  test_roots() = std::move(pem);
}

std::vector<HttpExchange> post_json_all(std::span<const HttpRequest> requests) {
  std::vector<HttpExchange> exchanges(requests.size());
  std::string trusted;
  {
    std::lock_guard lock(test_roots_mutex());
    if (!test_roots().empty()) trusted = std::string(kPublicRoots) + "\n" + test_roots();
  }
  std::unique_ptr<Transfer[]> transfers(new Transfer[requests.size()]);
  for (std::size_t i = 0; i < requests.size(); ++i) {
    Transfer& t = transfers[i];
    t.request = requests[i];
    t.out = &exchanges[i];
    t.url = std::string(requests[i].url);
    t.trusted = trusted;
  }
  transport().perform(std::span(transfers.get(), requests.size()));
  return exchanges;
}

HttpExchange post_json(const std::string& url, std::string_view body) {
  const HttpRequest request{.url = url, .body = body};
  return std::move(post_json_all(std::span(&request, 1)).front());
}

}  // namespace tollvane::rpc
