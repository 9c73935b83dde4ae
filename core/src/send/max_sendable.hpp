#pragma once
// The largest amount a send would accept, for the page's "Max".

#include <cstdint>
#include <optional>
#include <string>

#include "base/error.hpp"

namespace tollvane::send {

struct MaxRequest {
  std::string network;
  std::uint32_t account = 0;
  std::optional<std::string> token;  // absent, empty or blank: the native coin
};

struct MaxSendable {
  std::string amount;  // decimal text in the asset's units; "0" when nothing can go
  std::string symbol;
};

// A token's whole balance. For the native coin the balance less the most the
// fee can be: the gas the node estimates for a plain transfer, at the review's
// max fee, plus the review's allowance for the L1 data fee on networks that
// charge one (left out, as the review leaves it out with a warning, when the
// oracle cannot be read); on Solana the fee of one signature. A recipient that
// needs more gas than a plain transfer, a contract, makes the review ask for
// more. Errors: those of find_sender and of the reads, and the review's
// refusal of a custom token whose saved decimals are not the chain's.
[[nodiscard]] Result<MaxSendable> max_sendable(const MaxRequest& request);

}  // namespace tollvane::send
