/*
 * Checks JSON-RPC calls in layers: building the request body and decoding a reply as plain
 * functions, parsing the embedded root certificates, then whole calls over HTTP to a local
 * misbehaving server. Most tests walk a table of inputs and compare outcomes as text, so results
 * and errors can share one expected column. The networked tests reach the same server through
 * their fixture, and one adds a trusted certificate through a setting made outside the call
 * itself. Tests that call from several threads join them before reading the outcomes.
 */
#include "rpc/rpc_call.hpp"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "rpc/http_post.hpp"
#include "rpc/public_roots.hpp"
#include "support/files.hpp"
#include "support/peer_server.hpp"

namespace {

using ::testing::Eq;
using ::testing::Matcher;
using ::testing::MatchesRegex;
using ::testing::StartsWith;
using tollvane::fail;
using tollvane::Json;
using tollvane::Result;
using tollvane::rpc::decode_reply;
using tollvane::rpc::kMaxErrorBodyBytes;
using tollvane::rpc::kMaxNodeDetailBytes;
using tollvane::rpc::kMaxReplyBytes;
using tollvane::rpc::kTimeLimitMs;
using tollvane::rpc::request_body;
using tollvane::rpc::rpc_call;
using tollvane::rpc::trust_also_for_tests;
using tollvane::testing_support::slurp;

// Node errors, HTTP statuses and network errors are reported with the method name in front, so
// those expected messages start with "getBalance: ". JSON parse errors carry no such prefix.
constexpr const char* kMethod = "getBalance";
const Json kParams = Json::parse(R"(["abc",{"commitment":"confirmed"}])");

// One line per outcome, so a mismatch shows both sides readably.
std::string show(const Result<Json>& r) {
  // The leading word keeps the two kinds apart: a result whose text equals an error message still
  // compares unequal to that error.
  return r ? "result " + r->dump() : "error " + r.error().message();
}

// For tests that expect an error. A call that succeeded yields "(no error)" and the reply, so the
// comparison fails with a readable text instead of asking a result for an error it does not hold.
std::string message_of(const Result<Json>& r) {
  return r ? "(no error) " + r->dump() : r.error().message();
}

// `levels` nested arrays around `inner`.
std::string nested(std::size_t levels, std::string_view inner = "") {
  // nested(2, "7") gives [[7]]; without an inner value the innermost array is empty.
  return std::string(levels, '[') + std::string(inner) + std::string(levels, ']');
}

// A reply with the given members, padded by a "pad" member to exactly `size` bytes.
std::string padded(std::size_t size, std::string_view members) {
  // The 2 stands for the closing quote and brace. With members "a":1 and size 20, the head takes
  // 14 bytes, so 4 letters of padding and the 2 closing bytes make 20. The size must be at least
  // the head plus 2, or the unsigned subtraction wraps and std::string throws.
  std::string head = "{" + std::string(members) + ",\"pad\":\"";
  return head + std::string(size - head.size() - 2, 'a') + "\"}";
}

// The body is compared as text, not as parsed JSON, so a changed member order or an added space
// fails. Empty and null params must still be written out as a member.
TEST(RpcRequest, BodyIsCompactWithTheFourMembersInOrder) {
  const struct {
    const char* method;
    Json params;
    const char* expected;
  } cases[] = {
      {"getBalance", kParams,
       R"({"id":1,"jsonrpc":"2.0","method":"getBalance","params":["abc",{"commitment":"confirmed"}]})"},
      {"eth_chainId", Json::array(),
       R"({"id":1,"jsonrpc":"2.0","method":"eth_chainId","params":[]})"},
      {"m", nullptr, R"({"id":1,"jsonrpc":"2.0","method":"m","params":null})"},
      // The caller's member order and non-ASCII text pass through untouched.
      {"m", Json::parse(R"({"z":1,"a":"é\n"})"),
       R"({"id":1,"jsonrpc":"2.0","method":"m","params":{"z":1,"a":"é\n"}})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(request_body(c.method, c.params), c.expected) << c.method;
  }
}

// One reply and what it must decode to. The status matters as much as the body: the same text can
// be a parse error under 200 and a bare "HTTP 500" under an error status.
struct DecodeCase {
  const char* label;
  long status;
  std::string body;
  Result<Json> expected;
};

TEST(RpcDecodeReply, Table) {
  // Columns count from 1 and name the place where reading failed. In {"result": topsecret} the t
  // in column 12 could still begin "true", but the o in column 13 cannot. In {"result":1e400} the
  // number is complete, and found too large, at its last digit in column 15.
  const DecodeCase cases[] = {
      {"result", 200, R"({"jsonrpc":"2.0","id":1,"result":{"value":5}})", Json{{"value", 5}}},
      {"null result", 200, R"({"result":null})", Json(nullptr)},
      {"id and version ignored", 200, R"({"jsonrpc":"1.0","id":"x","result":true})", Json(true)},
      {"redirect status read as a reply", 302, R"({"result":3})", Json(3)},
      {"error wins over result", 200, R"({"error":{"code":-1,"message":"no"},"result":1})",
       fail("getBalance: no")},
      {"code not used", 200, R"({"error":{"message":"bad params","code":-32602,"data":[1]}})",
       fail("getBalance: bad params")},
      {"non-string message", 200, R"({"error":{"message":5}})",
       fail(R"(getBalance: {"message":5})")},
      {"error number", 200, R"({"error":-32000})", fail("getBalance: -32000")},
      {"not an object", 200, R"("x")", fail("getBalance: missing result")},
      {"array holding a result", 200, R"([{"result":1}])", fail("getBalance: missing result")},
      {"empty object", 200, "{}", fail("getBalance: missing result")},
      {"empty body", 200, "",
       fail("Failed to read JSON: parse error at line 1, column 1: syntax error while parsing "
            "value - unexpected end of input; expected '[', '{', or a literal")},
      // Parse failures say where, never what: the reply text is not quoted.
      {"bare word", 200, R"({"result": topsecret})",
       fail("Failed to read JSON: parse error at line 1, column 13: syntax error while parsing "
            "value - invalid literal")},
      {"second line", 200, "{\"result\":1,\n \"x\": nul}",
       fail("Failed to read JSON: parse error at line 2, column 10: syntax error while parsing "
            "value - invalid literal")},
      {"unterminated string", 200, R"({"result":"topsecret)",
       fail("Failed to read JSON: parse error at line 1, column 21: syntax error while parsing "
            "value - invalid string: missing closing quote")},
      {"trailing text", 200, R"({"result":1} topsecret)",
       fail("Failed to read JSON: parse error at line 1, column 15: syntax error while parsing "
            "value - invalid literal")},
      {"number too large", 200, R"({"result":1e400})",
       fail("Failed to read JSON: parse error at line 1, column 15: number overflow")},
      {"ill-formed UTF-8", 200, "{\"result\":\"\xff\"}",
       fail("Failed to read JSON: parse error at line 1, column 12: syntax error while parsing "
            "value - invalid string: ill-formed UTF-8 byte")},
      // Error statuses: only a JSON object with "error" says more than the status.
      {"error status with node error", 500, R"({"error":{"code":-32603,"message":"internal"}})",
       fail("getBalance: internal")},
      {"error status with null error", 400, R"({"error":null})", fail("getBalance: null")},
      {"error status with result only", 400, R"({"result":1})", fail("getBalance: HTTP 400")},
      {"error status, text", 429, "Too Many Requests", fail("getBalance: HTTP 429")},
      {"error status, empty", 502, "", fail("getBalance: HTTP 502")},
      {"error status, array", 500, R"([{"error":"x"}])", fail("getBalance: HTTP 500")},
      {"error status, not UTF-8", 500, "{\"error\":\"\xc3\"}", fail("getBalance: HTTP 500")},
  };
  for (const auto& c : cases) {
    // The label identifies the row on a mismatch, since several rows expect the same message.
    EXPECT_EQ(show(decode_reply(kMethod, c.status, c.body)), show(c.expected)) << c.label;
  }
}

TEST(RpcDecodeReply, BodiesAreReadUpToTheirCaps) {
  // Both members are complete and stand before the padding, so the total size is what decides
  // between the paired outcomes below.
  const std::string node_error = R"("error":{"code":-32005,"message":"busy"})";
  const std::string result = R"("result":"big")";
  EXPECT_EQ(show(decode_reply(kMethod, 503, padded(kMaxErrorBodyBytes, node_error))),
            "error getBalance: busy");
  // One byte over the cap makes the node's words unavailable, and the message falls back to the
  // status. A success status has nothing to fall back on, so there the size itself becomes the
  // error.
  EXPECT_EQ(show(decode_reply(kMethod, 503, padded(kMaxErrorBodyBytes + 1, node_error))),
            "error getBalance: HTTP 503");
  EXPECT_EQ(show(decode_reply(kMethod, 200, padded(kMaxReplyBytes, result))), R"(result "big")");
  EXPECT_EQ(show(decode_reply(kMethod, 200, padded(kMaxReplyBytes + 1, result))),
            "error getBalance: reply larger than 16 MiB");
}

TEST(RpcDecodeReply, NodeWordsAreCutAt2KiBOnACharacterBoundary) {
  // 2047 bytes of "a", then a 3-byte character that would cross the limit.
  const std::string message = std::string(kMaxNodeDetailBytes - 1, 'a') + "\xe2\x82\xac" + "tail";
  const std::string reply = R"({"error":{"code":1,"message":")" + message + R"("}})";
  // The 3-byte character would end at byte 2050, past the limit of 2048, so it is dropped whole
  // and an ellipsis takes its place. Cutting at byte 2048 exactly would leave a broken UTF-8
  // sequence.
  EXPECT_EQ(message_of(decode_reply(kMethod, 200, reply)),
            "getBalance: " + std::string(kMaxNodeDetailBytes - 1, 'a') + "\xe2\x80\xa6");
  // Exactly 2048 bytes fit, so this text comes back uncut and without an ellipsis.
  const std::string whole = std::string(kMaxNodeDetailBytes, 'b');
  EXPECT_EQ(message_of(decode_reply(kMethod, 500, R"({"error":{"message":")" + whole + R"("}})")),
            "getBalance: " + whole);
  // An error object without a message is cut the same way.
  const auto dumped = message_of(
      decode_reply(kMethod, 200, R"({"error":{"data":")" + std::string(5000, 'c') + R"("}})"));
  // The printed object is plain ASCII, so the cut falls at exactly 2048 bytes. The 3 bytes of the
  // ellipsis come on top of the limit: 12 + 2048 + 3 = 2063.
  EXPECT_EQ(dumped.size(), std::string("getBalance: ").size() + kMaxNodeDetailBytes + 3);
}

TEST(RpcDecodeReply, NestingIsLimitedTo512Levels) {
  // 512 levels in all, counting the reply object itself.
  const auto deepest = decode_reply(kMethod, 200, "{\"result\":" + nested(511, "7") + "}");
  // Must stop the test on failure, because the lines below dereference the result.
  ASSERT_TRUE(deepest) << deepest.error().message();
  const Json* inner = &*deepest;
  // Steps through all 511 arrays, so the value is shown to have kept its full depth; at() throws
  // if a level is missing.
  for (int level = 0; level < 511; ++level) inner = &inner->at(0);
  EXPECT_EQ(*inner, Json(7));

  // The text {"result": takes 10 columns and its brace is level 1. The 512th bracket is therefore
  // level 513, in column 10 + 512 = 522. Without the object, the 513th bracket is the first one
  // too many, in column 513.
  EXPECT_EQ(message_of(decode_reply(kMethod, 200, "{\"result\":" + nested(512) + "}")),
            "Failed to read JSON: parse error at line 1, column 522: nesting deeper than 512 "
            "levels");
  // Deep enough to overflow the stack of anything that recurses per level.
  EXPECT_EQ(message_of(decode_reply(kMethod, 200, nested(100'000))),
            "Failed to read JSON: parse error at line 1, column 513: nesting deeper than 512 "
            "levels");
  // Under an error status a body that is too deep counts as one without a node error, so the parse
  // failure is not reported.
  EXPECT_EQ(message_of(decode_reply(kMethod, 500, nested(100'000))), "getBalance: HTTP 500");
  // Brackets inside strings are text, not nesting.
  EXPECT_EQ(show(decode_reply(kMethod, 200, R"({"result":")" + std::string(1000, '[') + "\"}")),
            "result \"" + std::string(1000, '[') + "\"");
  // A deep but permitted error member is printed whole.
  EXPECT_EQ(message_of(decode_reply(kMethod, 200, "{\"error\":" + nested(500) + "}")),
            "getBalance: " + nested(500));
}

TEST(RpcPublicRoots, EveryEmbeddedCertificateParses) {
  const std::string_view pem = tollvane::rpc::kPublicRoots;
  // Counted from the text alone, independently of OpenSSL. The reading loop below ends at a
  // certificate it cannot parse just as it does at the end of the list, and this count tells the
  // two apart.
  std::size_t markers = 0;
  for (auto at = pem.find("-----BEGIN CERTIFICATE-----"); at != std::string_view::npos;
       at = pem.find("-----BEGIN CERTIFICATE-----", at + 1)) {
    ++markers;
  }
  // The BIO reads straight from the embedded text without copying it, so that text must outlive
  // it. The length is passed explicitly, so no terminating zero is needed.
  const std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
  std::size_t parsed = 0;
  while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
    // The value 1 means a version 3 certificate marked as a CA in its basic constraints. Other
    // non-zero values stand for weaker signs of a CA and are not accepted here. Being an EXPECT, a
    // failure still reaches the free below.
    EXPECT_EQ(X509_check_ca(cert), 1) << "certificate " << parsed;
    X509_free(cert);
    ++parsed;
  }
  // A whole public list, not a stray file or two.
  EXPECT_GT(parsed, 100u);
  // If the third of 140 certificates were damaged, the loop would stop with 2 parsed against 140
  // markers.
  EXPECT_EQ(parsed, markers);
}

// Runs the misbehaving node once per suite.
class RpcCall : public tollvane::test::MisbehavingServerTest {
 protected:
  // The path starts with a slash, because the server's address ends with its port.
  static std::string at(std::string_view path) { return server_->url() + std::string(path); }
};

// The echo lists headers as pairs of name and value. A multimap keeps repeated names, so a header
// sent twice can be noticed; a plain map would hide it. Lookups are case-sensitive and use
// lower-case names.
std::multimap<std::string, std::string> headers_of(const Json& echo) {
  std::multimap<std::string, std::string> out;
  for (const auto& h : echo.at("headers")) out.emplace(h.at(0), h.at(1));
  return out;
}

TEST_F(RpcCall, SendsOneExactPostAndFollowsRedirectsWithIt) {
  const std::string expected_body =
      R"({"id":1,"jsonrpc":"2.0","method":"getBalance","params":["abc",{"commitment":"confirmed"}]})";
  // Five redirects are the most that are followed. Both paths must end at the same echo, so a
  // redirect that turned the POST into a GET or lost its body would show.
  for (const char* path : {"/ok-result", "/redirect-5"}) {
    const auto echo = rpc_call(at(path), kMethod, kParams);
    ASSERT_TRUE(echo) << path << ": " << echo.error().message();
    EXPECT_EQ(echo->at("method"), "POST") << path;
    EXPECT_EQ(echo->at("path"), "/ok-result") << path;
    EXPECT_EQ(echo->at("body"), expected_body) << path;

    const auto headers = headers_of(*echo);
    // Gives the value when the header occurs exactly once. A missing or repeated header gives a
    // text that matches no expected value and names the header.
    const auto only = [&](const std::string& name) {
      const auto [first, last] = headers.equal_range(name);
      return std::distance(first, last) == 1 ? first->second : "(" + name + " not sent once)";
    };
    EXPECT_EQ(only("content-type"), "application/json") << path;
    EXPECT_EQ(only("accept-encoding"), "gzip") << path;
    EXPECT_EQ(only("user-agent"), "Tollvane/" TOLLVANE_VERSION) << path;
    EXPECT_EQ(only("content-length"), std::to_string(expected_body.size())) << path;
    // With "Expect: 100-continue" a client may hold back the body until the server agrees; these
    // requests carry no such header.
    EXPECT_EQ(headers.count("expect"), 0u) << path;
  }
}

TEST_F(RpcCall, RepliesBecomeAResultOrTheirMessage) {
  // Once a reply has arrived, its status and body decide the message. When the transfer itself
  // fails, the message is "network error" with libcurl's own words in brackets, so those rows
  // depend on libcurl's wording.
  const struct {
    const char* path;
    Result<Json> expected;
  } cases[] = {
      {"/null-result", Json(nullptr)},
      {"/id-7", Json("seven")},
      {"/gzip", Json("compressed reply")},
      {"/error-and-result", fail("getBalance: node says no")},
      {"/error-null", fail("getBalance: null")},
      {"/error-string", fail(R"(getBalance: "plain text")")},
      {"/error-empty-message", fail(R"(getBalance: {"code":-32000,"message":""})")},
      {"/error-no-message", fail(R"(getBalance: {"code":-32601})")},
      {"/http-429-text", fail("getBalance: HTTP 429")},
      {"/http-500-rpc-error", fail("getBalance: internal failure")},
      {"/http-500-html", fail("getBalance: HTTP 500")},
      // A node error that is there, but past the 10 MiB read for error statuses.
      {"/http-503-huge", fail("getBalance: HTTP 503")},
      {"/html-200",
       fail("Failed to read JSON: parse error at line 1, column 1: syntax error while parsing "
            "value - invalid literal")},
      {"/not-object", fail("getBalance: missing result")},
      {"/no-result-no-error", fail("getBalance: missing result")},
      // Both would decode to a result if read whole.
      {"/gzip-bomb", fail("getBalance: reply larger than 16 MiB")},
      {"/oversized", fail("getBalance: reply larger than 16 MiB")},
      {"/deep",
       fail("Failed to read JSON: parse error at line 1, column 545: nesting deeper than 512 "
            "levels")},
      {"/redirect-6", fail("getBalance: network error (Maximum (5) redirects followed)")},
      {"/redirect-to-ftp",
       fail(R"(getBalance: network error (Protocol "ftp" not supported or disabled in libcurl))")},
      {"/cut-short",
       fail("getBalance: network error (transfer closed with 967 bytes remaining to read)")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(show(rpc_call(at(c.path), kMethod, kParams)), show(c.expected)) << c.path;
  }
}

// A port on this host that nothing listens on.
int closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Zeroing leaves the port at 0, which asks the system to pick a free one. getsockname then reads
  // back which one it chose. The socket is bound but never listens, and closing it gives the port
  // up.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  // The address holds the port in network byte order; the URL needs it as an ordinary number.
  return ntohs(addr.sin_port);
}

TEST_F(RpcCall, UnreachableOrUnacceptableAddressesAreNetworkErrors) {
  const std::string port = std::to_string(closed_port());
  // The last colon is the one before the port, as the first follows the scheme. The ftp row uses
  // this live port, so its failure comes from the refused protocol and not from a dead address.
  const std::string server_port = server_->url().substr(server_->url().rfind(':') + 1);
  const struct {
    std::string url;
    // A matcher rather than a string, because the failed connection reports an elapsed time that
    // varies. MatchesRegex must match the whole message, hence the escaped dots and brackets.
    Matcher<std::string> message;
  } cases[] = {
      {"http://127.0.0.1:" + port + "/",
       MatchesRegex("getBalance: network error \\(Failed to connect to 127\\.0\\.0\\.1 port " +
                    port + " after [0-9]+ ms: Couldn't connect to server\\)")},
      // Never read, even with our own server behind the address.
      {"file:///etc/passwd",
       Eq(R"(getBalance: network error (Protocol "file" not supported or disabled in libcurl))")},
      {"ftp://127.0.0.1:" + server_port + "/ok-result",
       Eq(R"(getBalance: network error (Protocol "ftp" not supported or disabled in libcurl))")},
      {"http://exa mple.com/",
       Eq("getBalance: network error (URL using bad/illegal format or missing URL)")},
      // Verification is on and the certificate chains to no public root.
      {server_->tls_url() + "/ok-result",
       Eq("getBalance: network error (SSL certificate problem: self-signed certificate)")},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(message_of(rpc_call(c.url, kMethod, kParams)), c.message) << c.url;
  }
}

// With the test server's own certificate trusted: redirects from https stay
// on https, while plain http may still redirect to either.
TEST_F(RpcCall, RedirectsFromHttpsStayOnHttps) {
  // A self-signed certificate is its own issuer, so trusting it lets the https rows complete
  // verification. The setting applies to calls made after this point.
  trust_also_for_tests(slurp(TOLLVANE_SOURCE_DIR "/tests/peers/self_signed_cert.pem"));
  // Passed in the query so that the redirect leads to a server that does answer. The last row
  // reaches the same target from plain http, which shows that the https row fails for its protocol
  // alone.
  const std::string plain_port = server_->url().substr(server_->url().rfind(':') + 1);
  const struct {
    std::string url;
    // No value means the call must succeed; the content of the reply is not compared.
    std::optional<std::string> error;
  } cases[] = {
      {server_->tls_url() + "/ok-result", std::nullopt},
      {server_->tls_url() + "/redirect-2", std::nullopt},
      {server_->tls_url() + "/redirect-to-http?port=" + plain_port,
       R"(getBalance: network error (Protocol "http" not supported or disabled in libcurl))"},
      {server_->url() + "/redirect-to-http?port=" + plain_port, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto reply = rpc_call(c.url, kMethod, kParams);
    if (c.error) {
      EXPECT_EQ(message_of(reply), *c.error) << c.url;
    } else {
      EXPECT_TRUE(reply) << c.url << ": " << message_of(reply);
    }
  }
  // The loop checks with EXPECT, which does not leave the test, so a failed row still gets here.
  trust_also_for_tests("");
}

TEST_F(RpcCall, ConcurrentCallsEachGetTheirOwnReply) {
  constexpr int kThreads = 8;
  // Sized before the threads start, so each can write its own element without a lock and nothing
  // moves. A slot left unwritten would report "not run".
  std::vector<Result<Json>> replies(kThreads, fail("not run"));
  {
    // The threads are joined when this vector goes out of scope at the end of the block, so the
    // replies are complete before they are read.
    std::vector<std::jthread> threads;
    for (int i = 0; i < kThreads; ++i) {
      // The index is copied because the loop goes on changing it while the threads run; everything
      // else is shared by reference.
      threads.emplace_back([&, i] {
        replies[i] = rpc_call(at("/ok-result"), "method" + std::to_string(i), Json::array({i}));
      });
    }
  }
  for (int i = 0; i < kThreads; ++i) {
    ASSERT_TRUE(replies[i]) << i << ": " << replies[i].error().message();
    // The server echoes what it received. Thread 3 must find "method3" and [3] in its own reply,
    // so replies swapped between calls would show. The checks run after the join because an ASSERT
    // inside a thread would leave just its lambda.
    EXPECT_EQ(replies[i]->at("body"), request_body("method" + std::to_string(i), Json::array({i})))
        << i;
  }
}

// These wait out the whole time limit, so they run side by side and carry the
// CTest label "slow".
class RpcCallSlow : public RpcCall {};

// The contract is the limit and the message's kind; libcurl's own wording of
// the elapsed time ("after 19999 milliseconds") is not part of it.
TEST_F(RpcCallSlow, StalledRepliesEndAtTheTimeLimit) {
  const struct {
    const char* path;
    Matcher<std::string> message;
  } cases[] = {
      {"/never-ends", StartsWith("getBalance: network error (")},
      {"/no-answer", StartsWith("getBalance: network error (")},
      // The status arrived; the body that never ends reads as empty.
      {"/http-502-never-ends", Eq("getBalance: HTTP 502")},
  };
  // One thread, one message and one duration per row, all under the same index.
  constexpr std::size_t kCases = std::size(cases);
  std::vector<std::string> messages(kCases);
  std::vector<std::chrono::steady_clock::duration> took(kCases);
  {
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < kCases; ++i) {
      threads.emplace_back([&, i] {
        // The steady clock does not jump when the system time is adjusted, and it is read inside
        // the thread, so each row times its own call.
        const auto start = std::chrono::steady_clock::now();
        messages[i] = message_of(rpc_call(at(cases[i].path), kMethod, kParams));
        took[i] = std::chrono::steady_clock::now() - start;
      });
    }
  }
  for (std::size_t i = 0; i < kCases; ++i) {
    EXPECT_THAT(messages[i], cases[i].message) << cases[i].path;
    // Waited for the limit, not given up early, and not hung past it.
    EXPECT_GT(took[i], std::chrono::milliseconds(kTimeLimitMs) / 2) << cases[i].path;
    // The bounds are loose on both sides: with a limit of 20 s, a call passes if it takes more
    // than 10 s and less than 25 s.
    EXPECT_LT(took[i], std::chrono::milliseconds(kTimeLimitMs) + std::chrono::seconds(5))
        << cases[i].path;
  }
}

}  // namespace
