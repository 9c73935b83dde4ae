#pragma once
// The LiteSVM-backed Solana node of tests/peers/solana_rpc.mjs for a test
// suite, and the few calls tests make to it directly. It needs the peers'
// npm packages (scripts/install-test-peers.sh); available() says whether they
// are there, so a suite can skip without them.

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "rpc/rpc_call.hpp"
#include "support/peer_server.hpp"

namespace tollvane::test {

class SolanaNode {
 public:
  static constexpr const char* kPeers = TOLLVANE_SOURCE_DIR "/tests/peers";

  [[nodiscard]] static bool available() {
    return std::filesystem::exists(std::string(kPeers) + "/node_modules/litesvm/package.json");
  }

  // cluster: "mainnet-beta" or "devnet", which sets the genesis hash it reports.
  explicit SolanaNode(const std::string& cluster)
      : server_({"node", std::string(kPeers) + "/solana_rpc.mjs", "--port", "0", "--cluster",
                 cluster, "--exit-with-stdin"},
                log_path(cluster)) {}

  [[nodiscard]] const std::string& url() const { return server_.url(); }
  [[nodiscard]] const std::string& problem() const { return server_.problem(); }

  // Any failure is returned as the error text, for the test to show.
  [[nodiscard]] Result<Json> call(std::string_view method, const Json& params) const {
    return rpc::rpc_call(url(), method, params);
  }

  [[nodiscard]] Result<Json> airdrop(const std::string& address, std::uint64_t lamports) const {
    return call("requestAirdrop", Json::array({address, lamports}));
  }

  // 0 when the account does not exist; UINT64_MAX when the node could not be asked.
  [[nodiscard]] std::uint64_t balance(const std::string& address) const {
    const auto r = call("getBalance", Json::array({address}));
    if (!r || !r->contains("value") || !(*r)["value"].is_number_unsigned()) return UINT64_MAX;
    return (*r)["value"].get<std::uint64_t>();
  }

  // The status object the node keeps for `signature`, else null or what the
  // node said instead.
  [[nodiscard]] Json signature_status(const std::string& signature) const {
    const auto r = call("getSignatureStatuses", Json::array({Json::array({signature})}));
    if (!r) return Json(r.error().message());
    const Json* value = r->contains("value") ? &r->at("value") : nullptr;
    if (value == nullptr || !value->is_array() || value->size() != 1) return *r;
    return value->at(0);
  }

 private:
  // The server logs every request on stderr; keep it out of the test output.
  static std::string log_path(const std::string& cluster) {
    static std::atomic<int> next{0};
    return (std::filesystem::temp_directory_path() /
            ("tollvane-solana-" + cluster + "-" + std::to_string(::getpid()) + "-" +
             std::to_string(next++) + ".log"))
        .string();
  }

  PeerServer server_;
};

}  // namespace tollvane::test
