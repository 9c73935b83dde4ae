// The import check never crashes, and what it accepts obeys every rule.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/hex.hpp"
#include "vault/imported_vault.hpp"
#include "vault/record_text.hpp"

// Feeds arbitrary bytes to check_imported_vault and aborts when a refusal carries an unexpected
// message, an accepted vault breaks a limit, or parse_vault reads the same text differently.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tollvane;
  using namespace tollvane::vault;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto vault = check_imported_vault(text);
  if (!vault) {
    if (vault.error().message() != kNotAWalletFile) std::abort();
    return 0;
  }
  const VaultFile& v = *vault;
  // Sizes count hex digits, so 32 is a 16-byte id and 48 a 24-byte nonce; m_kib runs from 8 MiB to
  // 1 GiB.
  const bool ok = v.version == 1 && v.wallet_id.size() == 32 && is_hex_digits(v.wallet_id) &&
                  v.kdf.alg == "argon2id" && v.kdf.m_kib >= 8192 && v.kdf.m_kib <= 1048576 &&
                  v.kdf.t >= 1 && v.kdf.t <= 10 && v.kdf.p >= 1 && v.kdf.p <= 4 &&
                  v.nonce.size() == 48 && is_hex_digits(v.nonce) && v.ciphertext.size() <= 4096 &&
                  !v.accounts.empty();
  if (!ok) std::abort();
  auto plain = parse_vault(text);
  if (!plain || *plain != v) std::abort();
  return 0;
}
