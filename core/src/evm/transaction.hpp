#pragma once
// EIP-1559 transfers: the reviewed transfer, its unsigned payload and digest,
// signing and the transaction hash.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "amount/u128.hpp"
#include "base/error.hpp"
#include "base/secure.hpp"
#include "evm/abi.hpp"
#include "keys/address.hpp"

namespace tollvane::evm {

// An EIP-1559 transfer as reviewed: nonce, fee caps and gas limit are not
// read again at confirm time.
struct EvmTransfer {
  std::uint64_t chain_id = 0;
  u128 nonce = 0;
  u128 max_priority_fee_per_gas = 0;
  u128 max_fee_per_gas = 0;
  u128 gas_limit = 0;
  keys::EvmAddress from{};
  keys::EvmAddress to{};             // the recipient, or the token contract for a token transfer
  u128 value = 0;                    // 0 for a token transfer
  std::vector<std::uint8_t> data{};  // empty, or transfer(recipient, amount)

  friend bool operator==(const EvmTransfer&, const EvmTransfer&) = default;
};

// 0x02 || rlp([chain_id, nonce, priority, max_fee, gas, to, value, data, []]).
[[nodiscard]] Bytes unsigned_payload(const EvmTransfer& tx);
// Keccak-256 of the unsigned payload.
[[nodiscard]] std::array<std::uint8_t, 32> signing_digest(const EvmTransfer& tx);

// The signed transaction bytes (0x02 || rlp([... , y_parity, r, s])), signed
// with RFC 6979 nonces and low s, and checked by recovering the public key.
// Error: "signature self-check failed".
[[nodiscard]] Result<Bytes> sign_transfer(const EvmTransfer& tx, const Secret<32>& private_key);

// The transfer inside signed bytes of the form sign_transfer writes (an empty
// access list, a 20-byte recipient), its `from` left zero: the signature is not
// checked here. Error: "malformed signed transaction".
[[nodiscard]] Result<EvmTransfer> decode_signed_transfer(std::span<const std::uint8_t> signed_tx);

// "0x" + Keccak-256 of the signed bytes in lower-case hex.
[[nodiscard]] std::string transaction_hash(std::span<const std::uint8_t> signed_tx);

}  // namespace tollvane::evm
