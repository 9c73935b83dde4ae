#include "send/follow_transfers.hpp"

#include <algorithm>
#include <functional>
#include <utility>

#include "amount/amount.hpp"
#include "evm/reads.hpp"
#include "keys/address.hpp"
#include "networks/network.hpp"
#include "solana/reads.hpp"

namespace tollvane::send {
namespace {

using activity::State;
using activity::Transfer;

constexpr std::uint64_t kEagerSeconds = 60;

// What the network says now; nullopt when it says nothing new or cannot be asked.
using Settled = std::optional<std::function<void(Transfer&)>>;

Settled settled_by(const evm::Receipt& r, std::uint8_t decimals) {
  return [r, decimals](Transfer& out) {
    out.state = r.succeeded ? State::confirmed : State::failed;
    out.block = static_cast<std::uint64_t>(r.block);
    out.fee_paid = amount::format_amount(r.fee_paid, decimals);
  };
}

Settled follow_evm(const networks::Network& network, const Transfer& t) {
  auto receipt = evm::transaction_receipt(network, t.id);
  if (!receipt) return std::nullopt;
  if (*receipt) return settled_by(**receipt, network.decimals);
  // No receipt: the transfer is settled only if another took its nonce.
  auto from = keys::parse_evm_address(t.from);
  if (!from || !t.nonce) return std::nullopt;
  auto nonce = amount::parse_amount(*t.nonce, 0);
  if (!nonce) return std::nullopt;
  auto mined = evm::get_mined_nonce(network, *from);
  if (!mined || *mined <= *nonce) return std::nullopt;
  // The nonce may have passed because this very transfer was mined after the
  // receipt was asked for: ask once more before calling it replaced.
  auto again = evm::transaction_receipt(network, t.id);
  if (!again) return std::nullopt;
  if (*again) return settled_by(**again, network.decimals);
  return [](Transfer& out) { out.state = State::replaced; };
}

Settled follow_solana(const networks::Network& network, const Transfer& t) {
  auto status = solana::signature_status(network.rpc_url, t.id);
  if (!status) return std::nullopt;
  if (*status) {
    const solana::SignatureStatus s = **status;
    return [s](Transfer& out) {
      out.state = s.failed ? State::failed : State::confirmed;
      out.block = s.slot;
      out.fee_paid = out.fee;  // a Solana fee is known exactly before sending
    };
  }
  if (!t.blockhash) return std::nullopt;
  auto valid = solana::blockhash_valid(network.rpc_url, *t.blockhash);
  // Asked before the status would be racy: a transaction may land just as its
  // blockhash ages out. Ask for the status once more after the blockhash.
  if (!valid || *valid) return std::nullopt;
  auto again = solana::signature_status(network.rpc_url, t.id);
  if (!again || *again) return std::nullopt;
  return [](Transfer& out) { out.state = State::expired; };
}

}  // namespace

bool is_followed(const Transfer& transfer, std::uint64_t now) noexcept {
  const bool open = transfer.state == State::pending || transfer.state == State::unknown;
  return open && now - std::min(now, transfer.time) < kFollowSeconds;
}

std::optional<std::chrono::seconds> follow_delay(std::span<const Transfer> transfers,
                                                 std::uint64_t now) noexcept {
  std::optional<std::chrono::seconds> delay;
  for (const auto& t : transfers) {
    if (!is_followed(t, now)) continue;
    const bool young = now - std::min(now, t.time) < kEagerSeconds;
    const std::chrono::seconds wait{young ? 2 : 15};
    if (!delay || wait < *delay) delay = wait;
  }
  return delay;
}

bool follow_round(std::uint64_t now) {
  auto transfers = activity::load_activity();
  if (!transfers) return false;
  bool changed = false;
  for (const auto& t : *transfers) {
    if (!is_followed(t, now)) continue;
    auto network = networks::find_network(t.network);
    if (!network) continue;
    const Settled settled = network->kind == networks::ChainKind::evm ? follow_evm(*network, t)
                                                                      : follow_solana(*network, t);
    if (!settled) continue;
    auto updated = activity::update(t.network, t.id, *settled);
    changed = (updated && *updated) || changed;
  }
  return changed;
}

}  // namespace tollvane::send
