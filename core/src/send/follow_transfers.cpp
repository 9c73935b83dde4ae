#include "send/follow_transfers.hpp"

#include <algorithm>
#include <functional>
#include <utility>

#include "amount/amount.hpp"
#include "evm/abi.hpp"
#include "evm/replies.hpp"
#include "evm/requests.hpp"
#include "keys/address.hpp"
#include "networks/network.hpp"
#include "rpc/batch_call.hpp"
#include "solana/decoders.hpp"
#include "solana/requests.hpp"

namespace tollvane::send {
namespace {

using activity::State;
using activity::Transfer;

constexpr std::uint64_t kEagerSeconds = 60;

// What the network says now; nullopt when it says nothing new or cannot be asked.
using Change = std::function<void(Transfer&)>;
using Settled = std::optional<Change>;

bool is_open(State state) {
  return state == State::pending || state == State::unknown;
}

bool is_landed(State state) {
  return state == State::confirmed || state == State::failed;
}

std::uint64_t age(std::uint64_t now, std::uint64_t since) {
  return now - std::min(now, since);
}

Change landed(State state, std::uint64_t block, std::optional<std::string> block_hash,
              std::string fee_paid, bool final, std::uint64_t now) {
  return [=](Transfer& out) {
    out.state = state;
    out.block = block;
    out.block_hash = block_hash;
    out.fee_paid = fee_paid;
    out.final = final;
    out.state_time = now;
  };
}

// Its block left the chain: it waits again like a transfer just sent.
Change back_to_pending(std::uint64_t now) {
  return [now](Transfer& out) {
    out.state = State::pending;
    out.block.reset();
    out.block_hash.reset();
    out.fee_paid.reset();
    out.final = false;
    out.state_time = now;
  };
}

Change settled_as(State state, std::uint64_t now) {
  return [state, now](Transfer& out) {
    out.state = state;
    out.state_time = now;
  };
}

Change made_final() {
  return [](Transfer& out) { out.final = true; };
}

// One followed transfer and the answers asked for it.
struct Asked {
  const Transfer* transfer;
  const networks::Network* network;
  std::size_t status = 0;                  // EVM receipt, Solana signature status
  std::optional<std::size_t> nonce{};      // EVM: the sender's mined nonce
  std::optional<std::size_t> valid{};      // Solana: whether its blockhash is still valid
  std::optional<std::size_t> again{};      // the status asked once more
  std::optional<std::size_t> finalized{};  // EVM: the network's finalized block
  std::optional<std::size_t> latest{};     // EVM: the network's latest block number
  Settled settled{};
  Settled if_still_missing{};  // applied when the status asked again is still none
};

Settled evm_landed(const evm::Receipt& r, std::uint8_t decimals, std::uint64_t now) {
  return landed(r.succeeded ? State::confirmed : State::failed, static_cast<std::uint64_t>(r.block),
                r.block_hash.empty() ? std::nullopt : std::optional<std::string>(r.block_hash),
                amount::format_amount(r.fee_paid, decimals), false, now);
}

// Whether the receipt's block is final: the node's finalized block has
// reached it, or where the node offers none, it lies 64 blocks deep.
bool evm_final(const evm::Receipt& r, rpc::CallSet& calls, const Asked& a) {
  if (auto finalized = calls.take(*a.finalized)) {
    if (auto number = evm::decode_block_number(*finalized); number && *number) {
      return **number >= r.block;
    }
  }
  auto latest = calls.take(*a.latest);
  if (!latest) return false;
  auto number = evm::decode_quantity(*latest);
  return number && *number >= r.block && *number - r.block >= kFinalDepth;
}

void read_evm(rpc::CallSet& calls, Asked& a, std::uint64_t now) {
  const Transfer& t = *a.transfer;
  auto reply = calls.take(a.status);
  if (!reply) return;
  auto receipt = evm::decode_receipt(*reply);
  if (!receipt) return;
  if (is_landed(t.state)) {
    const evm::Receipt& r = receipt->value_or(evm::Receipt{});
    const bool moved =
        !*receipt || (t.block_hash && !r.block_hash.empty() && *t.block_hash != r.block_hash);
    if (moved) {
      a.settled = back_to_pending(now);
    } else if (evm_final(r, calls, a)) {
      a.settled = made_final();
    }
    return;
  }
  if (*receipt) {
    a.settled = evm_landed(**receipt, a.network->decimals, now);
    return;
  }
  if (!a.nonce) return;
  // No receipt: the transfer is settled only if another took its nonce.
  auto mined = calls.take(*a.nonce);
  auto nonce = amount::parse_amount(*t.nonce, 0);
  if (!mined || !nonce) return;
  auto passed = evm::decode_quantity(*mined);
  if (!passed || *passed <= *nonce) return;
  // The nonce may have passed because this very transfer was mined after the
  // receipt was asked for: ask once more before calling it replaced.
  a.again = calls.add(a.network->rpc_url, evm::requests::receipt(t.id));
  a.if_still_missing = settled_as(State::replaced, now);
}

void read_solana(rpc::CallSet& calls, Asked& a, std::uint64_t now) {
  const Transfer& t = *a.transfer;
  auto reply = calls.take(a.status);
  if (!reply) return;
  auto status = solana::decode_signature_status(*reply);
  if (!status) return;
  if (is_landed(t.state)) {
    if (!*status) {
      a.settled = back_to_pending(now);
    } else if ((*status)->finalized) {
      a.settled = made_final();
    }
    return;
  }
  if (*status) {
    const solana::SignatureStatus& s = **status;
    // A Solana fee is known exactly before sending.
    a.settled = landed(s.failed ? State::failed : State::confirmed, s.slot, std::nullopt, t.fee,
                       s.finalized, now);
    return;
  }
  if (!a.valid) return;
  auto valid = calls.take(*a.valid);
  if (!valid) return;
  auto still_valid = solana::decode_blockhash_valid(*valid);
  // Asked before the status would be racy: a transaction may land just as its
  // blockhash ages out. Ask for the status once more after the blockhash.
  if (!still_valid || *still_valid) return;
  a.again = calls.add(a.network->rpc_url, solana::requests::signature_status(t.id));
  a.if_still_missing = settled_as(State::expired, now);
}

void read_again(rpc::CallSet& calls, Asked& a, std::uint64_t now) {
  auto reply = calls.take(*a.again);
  if (!reply) return;
  if (a.network->kind == networks::ChainKind::evm) {
    auto receipt = evm::decode_receipt(*reply);
    if (!receipt) return;
    a.settled = *receipt ? evm_landed(**receipt, a.network->decimals, now) : a.if_still_missing;
    return;
  }
  auto status = solana::decode_signature_status(*reply);
  if (!status) return;
  if (!*status) {
    a.settled = a.if_still_missing;
    return;
  }
  const solana::SignatureStatus& s = **status;
  a.settled = landed(s.failed ? State::failed : State::confirmed, s.slot, std::nullopt,
                     a.transfer->fee, s.finalized, now);
}

void ask(rpc::CallSet& calls, Asked& a) {
  const Transfer& t = *a.transfer;
  const networks::Network& network = *a.network;
  const std::string& url = network.rpc_url;
  if (network.kind == networks::ChainKind::evm) {
    a.status = calls.add(url, evm::requests::receipt(t.id));
    if (is_open(t.state) && t.nonce) {
      if (auto from = keys::parse_evm_address(t.from)) {
        a.nonce = calls.add(url, evm::requests::mined_nonce(*from));
      }
    }
    if (is_landed(t.state)) {
      a.finalized = calls.add(url, evm::requests::finalized_block());
      a.latest = calls.add(url, evm::requests::block_number());
    }
    return;
  }
  a.status = calls.add(url, solana::requests::signature_status(t.id));
  if (is_open(t.state) && t.blockhash) {
    a.valid = calls.add(url, solana::requests::blockhash_valid(*t.blockhash));
  }
}

}  // namespace

bool is_followed(const Transfer& transfer, std::uint64_t now) noexcept {
  switch (transfer.state) {
    case State::pending:
    case State::unknown:
      return age(now, transfer.time) < kFollowSeconds;
    case State::confirmed:
    case State::failed:
      return !transfer.final && age(now, transfer.time) < kFollowSeconds;
    case State::replaced:
    case State::expired:
      return age(now, transfer.state_time.value_or(transfer.time)) < kLingerSeconds;
    case State::refused:
      break;
  }
  return false;
}

bool may_still_land(const Transfer& transfer, std::uint64_t now) noexcept {
  return !is_landed(transfer.state) && is_followed(transfer, now);
}

std::optional<std::chrono::seconds> follow_delay(std::span<const Transfer> transfers,
                                                 std::uint64_t now) noexcept {
  std::optional<std::chrono::seconds> delay;
  for (const auto& t : transfers) {
    if (!is_followed(t, now)) continue;
    const bool young = is_open(t.state) && age(now, t.time) < kEagerSeconds;
    const std::chrono::seconds wait{young ? 2 : 15};
    if (!delay || wait < *delay) delay = wait;
  }
  return delay;
}

bool follow_round(std::uint64_t now) {
  // A damaged file's transfers are followed all the same; the first change
  // moves it aside and carries them over.
  auto transfers = activity::readable_activity();
  if (!transfers) return false;
  // Every read of the round goes out together: one request per endpoint.
  std::vector<networks::Network> networks;
  std::vector<Asked> asked;
  for (const auto& t : *transfers) {
    if (!is_followed(t, now)) continue;
    if (std::ranges::none_of(networks, [&](const auto& n) { return n.id == t.network; })) {
      auto network = networks::find_network(t.network);
      if (!network) continue;
      networks.push_back(std::move(*network));
    }
  }
  for (const auto& t : *transfers) {
    if (!is_followed(t, now)) continue;
    const auto network = std::ranges::find(networks, t.network, &networks::Network::id);
    if (network == networks.end()) continue;
    asked.push_back(Asked{.transfer = &t, .network = &*network});
  }
  rpc::CallSet calls;
  for (auto& a : asked) ask(calls, a);
  calls.send();
  for (auto& a : asked) {
    if (a.network->kind == networks::ChainKind::evm) {
      read_evm(calls, a, now);
    } else {
      read_solana(calls, a, now);
    }
  }
  calls.send();
  for (auto& a : asked) {
    if (a.again) read_again(calls, a, now);
  }

  bool changed = false;
  for (const auto& a : asked) {
    if (!a.settled) continue;
    const State seen = a.transfer->state;
    // Another process or command may have moved the record meanwhile.
    auto updated = activity::update(a.transfer->network, a.transfer->id, [&](Transfer& out) {
      if (out.state == seen) (*a.settled)(out);
    });
    changed = (updated && *updated) || changed;
  }
  return changed;
}

}  // namespace tollvane::send
