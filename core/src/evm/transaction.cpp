// Building and signing EIP-1559 (type 2) transactions.

#include "evm/transaction.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "base/hex.hpp"
#include "evm/rlp.hpp"
#include "evm/signature.hpp"
#include "keys/keccak.hpp"

namespace tollvane::evm {
namespace {

// Stands in front of the RLP list, not inside it; signing writes it through typed() and
// decode_signed_transfer checks it before parsing anything.
constexpr std::uint8_t kTransactionType = 0x02;

// The nine fields both the signed and the unsigned form start with; the
// access list is always empty.
std::vector<Bytes> fields_of(const EvmTransfer& tx) {
  std::vector<Bytes> fields;
  // Nine fields here plus the parity, r and s that sign_transfer appends.
  fields.reserve(12);
  // The digest covers these fields in exactly this order. The sender is left out, since it follows
  // from the signature.
  fields.push_back(rlp::encode_uint(tx.chain_id));
  fields.push_back(rlp::encode_uint(tx.nonce));
  fields.push_back(rlp::encode_uint(tx.max_priority_fee_per_gas));
  fields.push_back(rlp::encode_uint(tx.max_fee_per_gas));
  fields.push_back(rlp::encode_uint(tx.gas_limit));
  fields.push_back(rlp::encode_bytes(tx.to));
  fields.push_back(rlp::encode_uint(tx.value));
  fields.push_back(rlp::encode_bytes(tx.data));
  fields.push_back(rlp::encode_list({}));
  return fields;
}

Bytes typed(const std::vector<Bytes>& fields) {
  Bytes body = rlp::encode_list(fields);
  body.insert(body.begin(), kTransactionType);
  return body;
}

}  // namespace

Bytes unsigned_payload(const EvmTransfer& tx) {
  return typed(fields_of(tx));
}

std::array<std::uint8_t, 32> signing_digest(const EvmTransfer& tx) {
  return keys::keccak256(unsigned_payload(tx));
}

Result<Bytes> sign_transfer(const EvmTransfer& tx, const Secret<32>& private_key) {
  auto signature = sign_digest(signing_digest(tx), private_key);
  if (!signature) return fail(std::move(signature).error());
  // Encoding the same tx again yields the nine fields that were just hashed, so the signature
  // covers what is sent.
  auto fields = fields_of(tx);
  fields.push_back(rlp::encode_uint(static_cast<u128>(signature->recovery_id)));
  fields.push_back(rlp::encode_big_endian(signature->r));
  fields.push_back(rlp::encode_big_endian(signature->s));
  return typed(fields);
}

Result<EvmTransfer> decode_signed_transfer(std::span<const std::uint8_t> signed_tx) {
  const auto malformed = [] { return fail("malformed signed transaction"); };
  if (signed_tx.empty() || signed_tx[0] != kTransactionType) return malformed();
  auto list = rlp::decode(signed_tx.subspan(1));
  if (!list || !list->is_list || list->items.size() != 12) return malformed();
  const auto& f = list->items;
  EvmTransfer tx;
  u128 chain_id = 0;
  // Items 5, 7 and 8 are not integers and are handled below. The chain id goes through a u128
  // local so that one loop can serve all six pointers.
  for (auto [item, out] : {std::pair{&f[0], &chain_id},
                           {&f[1], &tx.nonce},
                           {&f[2], &tx.max_priority_fee_per_gas},
                           {&f[3], &tx.max_fee_per_gas},
                           {&f[4], &tx.gas_limit},
                           {&f[6], &tx.value}}) {
    auto value = rlp::decode_uint(*item);
    if (!value) return malformed();
    *out = *value;
  }
  // Without this check the cast would drop high bits: 2^64 + 1 would read as chain 1.
  if (chain_id > UINT64_MAX) return malformed();
  tx.chain_id = static_cast<std::uint64_t>(chain_id);
  // The size check keeps the copy inside tx.to and also refuses the empty recipient of a contract
  // creation.
  if (f[5].is_list || f[5].bytes.size() != tx.to.size()) return malformed();
  std::ranges::copy(f[5].bytes, tx.to.begin());
  // EvmTransfer has no place for an access list, so a filled one is refused instead of being
  // dropped silently.
  if (f[7].is_list || !f[8].is_list || !f[8].items.empty()) return malformed();
  tx.data = f[7].bytes;
  auto parity = rlp::decode_uint(f[9]);
  if (!parity || *parity > 1) return malformed();
  for (const auto* part : {&f[10], &f[11]}) {
    const Bytes& word = part->bytes;
    // RLP integers carry no leading zero byte, so r and s take 1 to 32 bytes, and zero, encoded as
    // empty, is refused.
    if (part->is_list || word.empty() || word.size() > 32 || word[0] == 0) return malformed();
  }
  return tx;
}

std::string transaction_hash(std::span<const std::uint8_t> signed_tx) {
  // Unlike signing_digest, this hash covers the signature too, so it exists only once the transfer
  // is signed.
  return "0x" + to_hex(keys::keccak256(signed_tx));
}

}  // namespace tollvane::evm
