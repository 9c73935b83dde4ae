// The transport keeps connections open across calls and threads and makes the
// transfers of one call side by side. What each transfer sends and how its
// reply is read is in rpc_call_test.cpp.

#include "rpc/http_post.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "base/json.hpp"
#include "rpc/json_text.hpp"
#include "rpc/rpc_call.hpp"
#include "support/peer_server.hpp"

namespace tollvane::rpc {
namespace {

// The helpers are static and still reach server_, so the server belongs to the class and not to
// one test object.
class HttpTransport : public test::MisbehavingServerTest {
 protected:
  static std::string at(std::string_view path) { return server_->url() + std::string(path); }

  // The port the server saw a call to /ok-result come from.
  static int client_port() {
    const auto echo = rpc_call(at("/ok-result"), "m", Json::array());
    // EXPECT and not ASSERT, since a fatal assertion returns void and cannot stand in a function
    // that returns int. A failed call is recorded and gives -1.
    EXPECT_TRUE(echo) << echo.error().message();
    return echo ? echo->at("client_port").get<int>() : -1;
  }
};

// A TCP connection keeps its client port for life, so seeing the same port again shows that the
// open connection was reused.
TEST_F(HttpTransport, KeepsConnectionsAcrossCallsAndThreads) {
  const int first = client_port();
  EXPECT_EQ(client_port(), first);
  int from_another_thread = 0;
  // The join ends the thread before the plain int is read, so there is no race. The calls also run
  // one after another, which leaves the connection idle for the next one.
  std::jthread([&] { from_another_thread = client_port(); }).join();
  EXPECT_EQ(from_another_thread, first);
}

TEST_F(HttpTransport, MakesTheTransfersOfOneCallSideBySide) {
  constexpr std::size_t kTransfers = 4;
  const std::string url = at("/together?n=" + std::to_string(kTransfers));
  const std::string body = request_body("m", Json::array());
  const std::vector<HttpRequest> requests(kTransfers, HttpRequest{.url = url, .body = body});
  const auto exchanges = post_json_all(requests);
  ASSERT_EQ(exchanges.size(), kTransfers);
  for (const auto& exchange : exchanges) {
    ASSERT_EQ(exchange.outcome, HttpExchange::Outcome::kReply) << exchange.detail;
    // A reply that fails to decode becomes JSON null here and fails the comparison, instead of an
    // error being dereferenced.
    EXPECT_EQ(decode_reply("m", exchange.status, exchange.body).value_or(nullptr), "together");
  }
}

// Results are matched to requests by index, and one failed transfer must leave the others intact.
// A 429 is still kReply, because the outcome tells how the transfer went, not what the status
// means.
TEST_F(HttpTransport, EachExchangeKeepsItsOwnOutcomeAndOrder) {
  const std::string body = request_body("m", Json::array());
  const std::string urls[] = {at("/http-429-text"), at("/gib"), "http://127.0.0.1:1/",
                              at("/ok-result")};
  std::vector<HttpRequest> requests;
  for (const auto& url : urls) requests.push_back({.url = url, .body = body});
  const auto exchanges = post_json_all(requests);
  ASSERT_EQ(exchanges.size(), requests.size());
  EXPECT_EQ(exchanges[0].outcome, HttpExchange::Outcome::kReply);
  EXPECT_EQ(exchanges[0].status, 429);
  EXPECT_EQ(exchanges[0].body, "Too Many Requests");
  EXPECT_EQ(exchanges[1].outcome, HttpExchange::Outcome::kTooLarge);
  EXPECT_EQ(exchanges[2].outcome, HttpExchange::Outcome::kNetworkError);
  // The space after the port is part of the match, so port 15, for instance, would not pass for
  // port 1.
  EXPECT_TRUE(exchanges[2].detail.starts_with("Failed to connect to 127.0.0.1 port 1 "))
      << exchanges[2].detail;
  const auto echo = decode_reply("m", exchanges[3].status, exchanges[3].body);
  ASSERT_TRUE(echo) << echo.error().message();
  EXPECT_EQ(echo->at("body"), body);
}

}  // namespace
}  // namespace tollvane::rpc
