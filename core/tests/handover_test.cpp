// What a node's answer to a signed transaction says of it, by each chain's
// words: taken, already there, unclear, or refused.

#include "rpc/handover.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "evm/send_evm.hpp"
#include "rpc/rpc_call.hpp"
#include "solana/send_solana.hpp"

namespace tollvane::rpc {

// Readable in a failure message.
void PrintTo(Handover outcome, std::ostream* out) {
  // The name is looked up by the enumerator's numeric value, so this list has to follow the
  // enumerators' order, from sent at 0 to refused at 3. A value without a name here would read
  // past the end of the array.
  constexpr const char* kNames[] = {"sent", "already_there", "unclear", "refused"};
  *out << kNames[static_cast<int>(outcome)];
}

namespace {

using enum Handover;

// One row of a table: status and body go through the decoder as a node's raw reply, while the
// label just names the row in a failure message.
struct HandoverCase {
  const char* label;
  long status;
  std::string body;
  Handover expected;
};

// The error is pasted in as JSON text, without quoting, so callers pass a whole object:
// {"code":-32000} becomes {"jsonrpc":"2.0","id":1,"error":{"code":-32000}}.
std::string error_body(std::string_view error) {
  return R"({"jsonrpc":"2.0","id":1,"error":)" + std::string(error) + "}";
}

// Status and words are judged together. "Already known" counts at 200 and at 500 alike, but
// "insufficient funds" is a refusal at 200 and merely unclear at 400, because an error status can
// come from a gateway that has already passed the transaction on. "Unknown transaction type"
// contains the text "known transaction", so a plain substring search would fail that row.
TEST(Handover, EvmAnswers) {
  const std::string method = "eth_sendRawTransaction";
  const HandoverCase cases[] = {
      {"taken", 200, R"({"result":"0xab"})", sent},
      {"geth: already known", 200, error_body(R"({"code":-32000,"message":"already known"})"),
       already_there},
      {"known transaction, any case", 200,
       error_body(R"({"code":-32000,"message":"Known transaction: 0x6b78"})"), already_there},
      {"the words in data", 200,
       error_body(R"({"code":-32000,"message":"rejected","data":{"reason":"ALREADY KNOWN"}})"),
       already_there},
      {"already there behind an error status", 500,
       error_body(R"({"code":-32000,"message":"already known"})"), already_there},
      {"gateway that passed it on", 502,
       error_body(R"({"code":-32000,"message":"upstream request timeout"})"), unclear},
      {"a refusal's words behind an error status", 400,
       error_body(R"({"code":-32000,"message":"insufficient funds for gas * price + value"})"),
       unclear},
      {"nonce taken", 200,
       error_body(R"({"code":-32000,"message":"Transaction nonce too low. Expected 1"})"), unclear},
      {"nonce held by another", 200,
       error_body(R"({"code":-32000,"message":"replacement transaction underpriced"})"), unclear},
      {"clean refusal", 200,
       error_body(R"({"code":-32000,"message":"insufficient funds for gas * price + value"})"),
       refused},
      {"a word inside another is not it", 200,
       error_body(R"({"code":-32000,"message":"unknown transaction type"})"), refused},
      {"error without a message", 200, error_body(R"({"code":-32000})"), refused},
      {"error status without a JSON-RPC error", 503, "Service Unavailable", unclear},
      {"unreadable reply", 200, "<html>", unclear},
      {"no result", 200, R"({"jsonrpc":"2.0","id":1})", unclear},
  };
  for (const auto& c : cases) {
    const auto delivery = evm::delivery_of(decode_exchange_reply(method, c.status, c.body));
    EXPECT_EQ(delivery.outcome, c.expected) << c.label;
  }
  // A gateway's error keeps the node's words, so the message says what happened.
  const auto gateway = evm::delivery_of(decode_exchange_reply(
      method, 502, error_body(R"({"code":-32000,"message":"upstream request timeout"})")));
  // The method name leads and the node's own words follow; the 502 does not show in the text.
  EXPECT_EQ(gateway.error.message(), "eth_sendRawTransaction: upstream request timeout");
}

TEST(Handover, SolanaAnswers) {
  const std::string method = "sendTransaction";
  const std::string id =
      "5VERv8NMvzbJMEkV8xnrLkEaWRtSz9CosKDYjCJjBRnbJLgp8uirBgmQpjKhoR4tjF3ZpRzrFmBV6UjKdiSZkQUW";
  // Carries both signs of a processed transaction, the sentence in message and the name in err.
  // Two other rows carry just the name or just the words, so either has to be enough by itself.
  const std::string simulation_failed =
      R"({"code":-32002,"message":"Transaction simulation failed: This transaction has already been processed","data":{"err":"AlreadyProcessed","logs":[]}})";
  // The error code does not decide: -32002 ends as already_there in three rows and as refused in
  // the blockhash row, so the words have to tell them apart. A null result still counts as sent,
  // whereas a signature other than id is unclear.
  const HandoverCase cases[] = {
      {"taken", 200, R"({"result":")" + id + R"("})", sent},
      {"taken, no id given", 200, R"({"result":null})", sent},
      {"another signature", 200, R"({"result":"4sGjMW1sUnHzSxGspuhpqLDx6wiyjNtZ"})", unclear},
      {"already processed", 200, error_body(simulation_failed), already_there},
      {"only the error's name", 200,
       error_body(R"({"code":-32002,"message":"failed","data":{"err":"AlreadyProcessed"}})"),
       already_there},
      {"plain words", 200, error_body(R"({"code":-32002,"message":"already processed"})"),
       already_there},
      {"blockhash gone", 200,
       error_body(
           R"({"code":-32002,"message":"Transaction simulation failed: Blockhash not found","data":{"err":"BlockhashNotFound"}})"),
       refused},
      {"gateway that passed it on", 504,
       error_body(R"({"code":-32000,"message":"upstream request timeout"})"), unclear},
      {"unreadable reply", 200, "", unclear},
  };
  for (const auto& c : cases) {
    const auto delivery = solana::delivery_of(decode_exchange_reply(method, c.status, c.body), id);
    EXPECT_EQ(delivery.outcome, c.expected) << c.label;
  }
}

}  // namespace
}  // namespace tollvane::rpc
