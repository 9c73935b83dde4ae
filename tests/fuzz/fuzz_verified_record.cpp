// Any "verified.json" text either holds no tag for the wallet or one that a
// record written back with it gives again.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/hex.hpp"
#include "base/json.hpp"
#include "storage/verified_addresses.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tollvane;
  constexpr std::string_view kWalletId = "0123456789abcdef0123456789abcdef";
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto tag = storage::recorded_tag(text, kWalletId);
  if (!tag) return 0;
  const Json record{{"version", 2}, {"wallets", {{std::string(kWalletId), to_hex(*tag)}}}};
  const auto back = storage::recorded_tag(record.dump(), kWalletId);
  if (!back || *back != *tag) std::abort();
  return 0;
}
