/*
 * Accepts a vault text only if it parses and its version, key derivation settings and field sizes
 * are within fixed limits.
 */
#include "vault/imported_vault.hpp"

#include <string>

#include "base/hex.hpp"
#include "vault/record_text.hpp"

namespace tollvane::vault {
namespace {

bool hex_of_length(std::string_view text, std::size_t length) {
  return text.size() == length && is_hex_digits(text);
}

bool acceptable(const VaultFile& v) {
  return v.version == 1 && hex_of_length(v.wallet_id, 32) && v.kdf.alg == "argon2id" &&
         kdf_costs_in_range(v.kdf) && hex_of_length(v.nonce, 48) && v.ciphertext.size() <= 4096 &&
         !v.accounts.empty();
}

}  // namespace

Result<VaultFile> check_imported_vault(std::string_view text) {
  auto vault = parse_vault(text);
  // The order matters: the vault is dereferenced only once parsing has succeeded.
  if (!vault || !acceptable(*vault)) return fail(std::string(kNotAWalletFile));
  return vault;
}

}  // namespace tollvane::vault
