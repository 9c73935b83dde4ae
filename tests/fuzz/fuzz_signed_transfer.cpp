// Signed bytes kept in the activity record, read back as a transfer: a value
// or the message, and an RLP item that decodes encodes back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "evm/rlp.hpp"
#include "evm/transaction.hpp"

namespace {

using tollvane::evm::Bytes;
namespace rlp = tollvane::evm::rlp;

Bytes reencode(const rlp::Item& item) {
  if (!item.is_list) return rlp::encode_bytes(item.bytes);
  std::vector<Bytes> items;
  for (const auto& inner : item.items) items.push_back(reencode(inner));
  return rlp::encode_list(items);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  // Only canonical encodings decode, so each is the one encoding of its item.
  if (auto item = rlp::decode(bytes)) {
    if (reencode(*item) != Bytes(bytes.begin(), bytes.end())) std::abort();
  } else if (item.error().message() != "malformed RLP") {
    std::abort();
  }
  auto tx = tollvane::evm::decode_signed_transfer(bytes);
  if (!tx && tx.error().message() != "malformed signed transaction") std::abort();
  if (tx && (size == 0 || data[0] != 0x02)) std::abort();
  return 0;
}
