#pragma once
// EIP-1559 transfers: the gas and fee policy used when a send is prepared, and
// building, signing and broadcasting when it is confirmed.

#include <array>
#include <cstdint>
#include <span>

#include "amount/u128.hpp"
#include "base/error.hpp"
#include "base/secure.hpp"
#include "evm/abi.hpp"
#include "networks/network.hpp"
#include "send/pending_send.hpp"

namespace tollvane::evm {

// 21000 stays 21000 for a plain transfer; anything else gets a 20 % margin.
[[nodiscard]] u128 gas_limit_for(u128 estimate, bool data_empty) noexcept;

struct FeePlan {
  u128 max_fee_per_gas = 0;
  u128 max_priority_fee_per_gas = 0;
};

inline constexpr u128 kFallbackPriorityFee = 1'500'000'000;  // 1.5 gwei

// With a base fee B: priority P from the node (1.5 gwei if that call fails),
// max fee 2B + P. Without one: both caps are the gas price.
[[nodiscard]] Result<FeePlan> plan_fees(const networks::Network& network);

[[nodiscard]] u128 saturating_add(u128 a, u128 b) noexcept;
[[nodiscard]] u128 saturating_mul(u128 a, u128 b) noexcept;

// 0x02 || rlp([chain_id, nonce, priority, max_fee, gas, to, value, data, []]).
[[nodiscard]] Bytes unsigned_payload(const send::EvmTransfer& tx);
// Keccak-256 of the unsigned payload.
[[nodiscard]] std::array<std::uint8_t, 32> signing_digest(const send::EvmTransfer& tx);

// The signed transaction bytes (0x02 || rlp([... , y_parity, r, s])), signed
// with RFC 6979 nonces and low s, and checked by recovering the public key.
// Error: "signature self-check failed".
[[nodiscard]] Result<Bytes> sign_transfer(const send::EvmTransfer& tx,
                                          const Secret<32>& private_key);

// "0x" + Keccak-256 of the signed bytes in lower-case hex.
[[nodiscard]] std::string transaction_hash(std::span<const std::uint8_t> signed_tx);

// Checks the chain id, derives the account's key, signs, broadcasts with
// eth_sendRawTransaction and returns the locally computed hash and its link.
// The key is wiped on every path; the seed stays the caller's to wipe.
[[nodiscard]] Result<send::SentTransaction> send_evm(const send::PendingSend& pending,
                                                     std::span<const std::uint8_t, 64> seed);

}  // namespace tollvane::evm
