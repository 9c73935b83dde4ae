// Calls made together: the batch sent, how a node's batch reply is matched to
// the calls by id, and the fall-back to single calls when a node will not
// answer a batch as one.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "rpc/batch_call.hpp"
#include "support/peer_server.hpp"
#include "support/transport_error.hpp"

namespace tollvane::rpc {
namespace {

// The place in this list decides the id: m1 is answered by id 1, m2 by id 2 and m3 by id 3.
const std::vector<std::string_view> kMethods{"m1", "m2", "m3"};

// Gives an outcome as text that can be compared. A result is printed as JSON, so a string keeps
// its quotes and a null result reads "null", apart from any error. Measured times are taken out of
// error texts, and "(refused)" marks an error that the node itself sent.
std::string show(const CallOutcome& outcome) {
  return outcome ? outcome->dump()
                 : testing_support::without_timing(outcome.error().error) +
                       (outcome.error().node_refused ? " (refused)" : "");
}

// Every outcome of a decoded batch reply, or "alone" when the calls are to be
// asked alone.
std::vector<std::string> shown(const std::optional<std::vector<CallOutcome>>& outcomes) {
  if (!outcomes) return {"alone"};
  std::vector<std::string> out;
  for (const auto& o : *outcomes) out.push_back(show(o));
  return out;
}

TEST(RpcBatchBody, CompactRequestsWithIdsFromOneInOrder) {
  const std::vector<MethodCall> calls{{"eth_chainId", Json::array()},
                                      {"eth_getBalance", Json::array({"0xab", "latest"})}};
  // The text is exact, member order and missing spaces included. Each id is the call's position
  // plus one.
  EXPECT_EQ(batch_body(calls),
            R"([{"id":1,"jsonrpc":"2.0","method":"eth_chainId","params":[]},)"
            R"({"id":2,"jsonrpc":"2.0","method":"eth_getBalance","params":["0xab","latest"]}])");
}

TEST(RpcBatchReply, AnswersAreMatchedByIdAndEachCallKeepsItsOwnOutcome) {
  using Rows = std::vector<std::string>;
  const std::string missing = "m2: no answer in the node's batch reply";
  const std::string twice = "m2: answered more than once in the node's batch reply";
  // One matching id is enough for the reply to count as a batch; calls without an answer then get
  // their own error. Ids must be integers: "1" and 1.0 do not match call 1. An answer given twice
  // is an error even when both copies agree. Where error and result come together the error wins,
  // and an error without a message is shown as its JSON.
  const struct {
    const char* label;
    long status;
    std::string body;
    Rows expected;
  } cases[] = {
      {"in order",
       200,
       R"([{"id":1,"result":"a"},{"id":2,"result":"b"},{"id":3,"result":null}])",
       {R"("a")", R"("b")", "null"}},
      {"reordered",
       200,
       R"([{"id":3,"result":3},{"id":1,"result":1},{"id":2,"result":2}])",
       {"1", "2", "3"}},
      {"one missing", 200, R"([{"id":1,"result":1},{"id":3,"result":3}])", {"1", missing, "3"}},
      {"one twice",
       200,
       R"([{"id":2,"result":2},{"id":1,"result":1},{"id":2,"result":2},{"id":3,"result":3}])",
       {"1", twice, "3"}},
      {"extra answers ignored",
       200,
       R"([{"id":9,"result":9},{"id":0,"result":0},{"id":-1,"result":0},{"id":"1","result":0},)"
       R"({"id":1.0,"result":0},7,null,[],{"result":0},{"id":1,"result":1},{"id":2,"result":2},)"
       R"({"id":3,"result":3}])",
       {"1", "2", "3"}},
      {"errors and missing results",
       200,
       R"([{"id":1,"error":{"code":-32000,"message":"execution reverted"}},{"id":2},)"
       R"({"id":3,"error":{"code":1},"result":3}])",
       {"m1: execution reverted (refused)", "m2: missing result", R"(m3: {"code":1} (refused))"}},
      {"only some answered",
       200,
       R"([{"id":2,"result":2}])",
       {"m1: no answer in the node's batch reply", "2", "m3: no answer in the node's batch reply"}},
      // Not answered as a batch: the calls go alone.
      {"one error object",
       200,
       R"({"id":null,"error":{"code":-32600,"message":"no batches"}})",
       {"alone"}},
      {"empty array", 200, "[]", {"alone"}},
      {"no id answered", 200, R"([{"id":"1","result":1},{"id":4,"result":4}])", {"alone"}},
      {"not JSON", 200, "<html>busy</html>", {"alone"}},
      {"error status",
       413,
       R"([{"id":1,"result":1},{"id":2,"result":2},{"id":3,"result":3}])",
       {"alone"}},
      {"redirect status read as a reply",
       302,
       R"([{"id":1,"result":1},{"id":2,"result":2},{"id":3,"result":3}])",
       {"1", "2", "3"}},
  };
  for (const auto& c : cases) {
    // Nothing is sent here: the reply is decoded from the status and body alone. Status 413
    // rejects even a complete body, while 302 with the same body is accepted.
    EXPECT_EQ(shown(decode_batch_reply(kMethods, c.status, c.body)), c.expected) << c.label;
  }
}

// Sends real requests to the local server of the base fixture. The node there echoes the method,
// the params and whether the call came alone, so an answer shows both which call it belongs to and
// how that call was sent.
class RpcBatch : public test::MisbehavingServerTest {
 protected:
  static std::string at(std::string_view path) { return server_->url() + std::string(path); }

  // Calls m1, m2, … with params [1], [2], … to `url`, from `first` on.
  static std::vector<Call> calls_to(const std::string& url, std::size_t count,
                                    std::size_t first = 1) {
    std::vector<Call> calls;
    // The number goes into both the method and the params, so an answer given to the wrong call
    // cannot look right. For count 3 and first 5 the calls are m5, m6 and m7.
    for (std::size_t i = first; i < first + count; ++i) {
      calls.push_back({url, {"m" + std::to_string(i), Json::array({i})}});
    }
    return calls;
  }

  // What the /batch node answers call `i`, alone or in a batch.
  static std::string answer(std::size_t i, bool alone) {
    return Json{{"method", "m" + std::to_string(i)}, {"params", Json::array({i})}, {"alone", alone}}
        .dump();
  }
};

TEST_F(RpcBatch, EveryCallGetsItsOwnAnswerWhateverShapeTheBatchReplyHas) {
  const std::string missing = "m2: no answer in the node's batch reply";
  // The last member of each echoed answer tells the two paths apart: false for a call answered in
  // the batch, true for one asked again singly. In the "missing" row m2 is not asked again,
  // because the other two answers already made the reply a valid batch.
  const struct {
    const char* shape;
    std::vector<std::string> expected;
  } cases[] = {
      {"reversed", {answer(1, false), answer(2, false), answer(3, false)}},
      {"missing", {answer(1, false), missing, answer(3, false)}},
      {"repeated",
       {answer(1, false), "m2: answered more than once in the node's batch reply",
        answer(3, false)}},
      {"extra", {answer(1, false), answer(2, false), answer(3, false)}},
      {"errors", {"m1: no (refused)", "m2: missing result", answer(3, false)}},
      // Refused as a batch: every call again, alone and side by side.
      {"refused", {answer(1, true), answer(2, true), answer(3, true)}},
      {"no-ids", {answer(1, true), answer(2, true), answer(3, true)}},
      {"http-413", {answer(1, true), answer(2, true), answer(3, true)}},
  };
  for (const auto& c : cases) {
    // The shape is part of the URL, so the three calls of a row share one endpoint and can travel
    // together.
    const auto outcomes = exchange_all(calls_to(at("/batch?shape=" + std::string(c.shape)), 3));
    std::vector<std::string> got;
    for (const auto& o : outcomes) got.push_back(show(o));
    EXPECT_EQ(got, c.expected) << c.shape;
  }
}

TEST_F(RpcBatch, CallsToSeveralEndpointsAndPastOneBatchKeepTheirOrder) {
  // Two endpoints interleaved, and more calls to the first than one batch holds.
  const auto first = calls_to(at("/batch?shape=reversed"), kMaxBatchCalls + 2);
  // Numbering starts right after the last call of the first group, so no two calls in the test
  // share a number. If a batch held 10 calls, the first group would be 1 to 12 and this one 13 to
  // 15.
  const auto second = calls_to(at("/batch?shape=extra"), 3, kMaxBatchCalls + 3);
  std::vector<Call> calls;
  // Gives the order first 1, second 1, first 2, second 2 and so on. The second group must not be
  // the longer one, or its tail would be left out.
  for (std::size_t i = 0; i < first.size(); ++i) {
    calls.push_back(first[i]);
    if (i < second.size()) calls.push_back(second[i]);
  }
  const auto outcomes = exchange_all(calls);
  // Must stop the test on a mismatch, since the loop below indexes both lists.
  ASSERT_EQ(outcomes.size(), calls.size());
  for (std::size_t i = 0; i < calls.size(); ++i) {
    // Read from the call itself, because after interleaving the position no longer tells the
    // number. The expected answer is a batch one for each call, so the two calls beyond the first
    // full batch must share a second batch.
    const std::size_t n = calls[i].call.params.at(0).get<std::size_t>();
    EXPECT_EQ(show(outcomes[i]), answer(n, false)) << i;
  }
}

TEST_F(RpcBatch, ABatchThatBreaksOffEndsEveryCallAsItWouldHaveEndedAlone) {
  // When the exchange itself fails, each call gets the same error under its own method name. None
  // is marked as refused, since no node answered. The N stands where without_timing took out the
  // measured milliseconds.
  const struct {
    std::string url;
    std::vector<std::string> expected;
  } cases[] = {
      {"http://127.0.0.1:1/",
       {"m1: network error (Failed to connect to 127.0.0.1 port 1 after N ms: Couldn't connect "
        "to server)",
        "m2: network error (Failed to connect to 127.0.0.1 port 1 after N ms: Couldn't connect "
        "to server)"}},
      {at("/cut-short"),
       {"m1: network error (transfer closed with 967 bytes remaining to read)",
        "m2: network error (transfer closed with 967 bytes remaining to read)"}},
      {at("/gib"), {"m1: reply larger than 16 MiB", "m2: reply larger than 16 MiB"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for (const auto& o : exchange_all(calls_to(c.url, 2))) got.push_back(show(o));
    EXPECT_EQ(got, c.expected) << c.url;
  }
}

TEST_F(RpcBatch, ACallSetSendsOnlyWhatWasAddedSinceItsLastSend) {
  CallSet calls;
  const auto a = calls.add(at("/batch?shape=reversed"), {"m1", Json::array({1})});
  const auto b = calls.add(at("/batch?shape=reversed"), {"m2", Json::array({2})});
  // Sends a and b together, so both are answered as parts of a batch.
  calls.send();
  const auto c = calls.add(at("/batch?shape=reversed"), {"m3", Json::array({3})});
  // Only c is waiting now, and a single call goes out alone. If a and b were sent again, c would
  // travel in a batch and its answer would say so.
  calls.send();
  // Taken in the reverse order of adding, to show that each handle finds its own outcome. A failed
  // call becomes a JSON null, which cannot equal the expected answer, so the test fails without
  // reading a missing value.
  EXPECT_EQ(calls.take(c).value_or(nullptr).dump(), answer(3, true));
  EXPECT_EQ(calls.take(b).value_or(nullptr).dump(), answer(2, false));
  EXPECT_EQ(calls.take(a).value_or(nullptr).dump(), answer(1, false));
}

}  // namespace
}  // namespace tollvane::rpc
