// Many threads making calls at once through the one transport thread: batches
// answered out of order, single calls, refused connections and error statuses.
// Each thread must get exactly its own answers. Run under ThreadSanitizer in
// CI; in any build it must finish without deadlock.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "base/json.hpp"
#include "rpc/batch_call.hpp"
#include "support/peer_server.hpp"

namespace tollvane::rpc {
namespace {

// The server is shared by the whole suite, and each test fails in SetUp if it did not come up.
class TransportStress : public test::MisbehavingServerTest {};

TEST_F(TransportStress, EveryThreadGetsItsOwnAnswers) {
  constexpr int kThreads = 6;
  constexpr int kRounds = 25;
  const std::string batch = server_->url() + "/batch?shape=reversed";
  const std::string echo = server_->url() + "/ok-result";
  const std::string busy = server_->url() + "/http-429-text";
  const std::string refused = "http://127.0.0.1:1/";

  // One slot per thread, so the threads record faults without a lock. It is declared outside the
  // block below because it must outlive them.
  std::vector<std::string> faults[kThreads];
  {
    // Leaving this block joins every jthread, so the faults are read only once all writing is
    // over.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // t is captured by value, since the loop changes it while earlier threads still run.
      threads.emplace_back([&, t] {
        auto& mine = faults[t];
        for (int round = 0; round < kRounds; ++round) {
          // Unique to this thread and round, such as [3,7], so an answer meant for another
          // exchange shows up.
          const Json tag = Json::array({t, round});
          const std::vector<Call> calls = {
              {batch, {"a", tag}},   {batch, {"b", tag}}, {echo, {"c", tag}},
              {refused, {"d", tag}}, {batch, {"e", tag}}, {busy, {"f", tag}},
          };
          const auto outcomes = exchange_all(calls);
          // The checks below use fixed indices up to 5, so a short result must not reach them.
          if (outcomes.size() != calls.size()) {
            mine.push_back("wrong number of outcomes");
            continue;
          }
          // The three calls to the batch address, which are not adjacent: outcomes must follow the
          // order of calls, not of addresses or replies.
          for (std::size_t i : {0, 1, 4}) {
            const auto& got = outcomes[i];
            if (!got || got->value("method", "") != calls[i].call.method ||
                got->value("params", Json()) != tag) {
              mine.push_back("batch call " + calls[i].call.method + " got " +
                             (got ? got->dump() : got.error().error.message()));
            }
          }
          // The brackets belong to the searched text, so [3,7] does not match inside [3,70] or
          // [13,7].
          if (!outcomes[2] ||
              outcomes[2]->value("body", "").find(tag.dump()) == std::string::npos) {
            mine.push_back("echo got another request");
          }
          // The leading method name ties the error to this call; an unexpected success is a fault
          // too.
          if (outcomes[3] || !outcomes[3].error().error.message().starts_with("d: network error")) {
            mine.push_back("refused call did not fail as itself");
          }
          if (outcomes[5] || !outcomes[5].error().error.message().starts_with("f: HTTP 429")) {
            mine.push_back("busy call did not fail as itself");
          }
        }
      });
    }
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(faults[t], std::vector<std::string>{}) << t;
}

}  // namespace
}  // namespace tollvane::rpc
