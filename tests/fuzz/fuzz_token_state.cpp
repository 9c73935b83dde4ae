// Any bytes as the data of a token program's account, and as a getAccountInfo
// result: no crash, and what decodes keeps its invariants.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "solana/token_state.hpp"

namespace solana = tollvane::solana;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  for (const bool token_2022 : {false, true}) {
    if (auto mint = solana::decode_mint(bytes, token_2022)) {
      if (!token_2022 && (size != 82 || mint->transfer_fee || mint->account_extension_bytes != 0)) {
        std::abort();
      }
      if (mint->decimals != data[44]) std::abort();
      if (mint->transfer_fee) {
        // The fee never passes the amount's basis points rounded up, nor the maximum.
        const auto& newer = mint->transfer_fee->newer;
        const std::uint64_t amount = size;
        const std::uint64_t fee =
            solana::transfer_fee_for(*mint->transfer_fee, newer.epoch, amount);
        if (fee > newer.maximum_fee || fee > amount) std::abort();
      }
      if (solana::associated_account_size(*mint, token_2022) < 165) std::abort();
    }
    if (auto account = solana::decode_token_account(bytes, token_2022)) {
      if (size < 165 || (!token_2022 && size != 165)) std::abort();
      if (account->frozen != (data[108] == 2)) std::abort();
    }
  }
  const tollvane::Json result =
      tollvane::Json::parse(std::string(reinterpret_cast<const char*>(data), size), nullptr, false);
  if (!result.is_discarded()) (void)solana::decode_account_info(result);
  return 0;
}
