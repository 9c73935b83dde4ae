#pragma once
// Builds a wallet on disk the way create_wallet does, but with the cheapest
// Argon2id costs an imported vault may carry (8 MiB, one pass), so tests can unlock it quickly.
// Opening uses the costs in the file, so every other path is the real one.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/hex.hpp"
#include "keys/account.hpp"
#include "keys/bip39.hpp"
#include "keys/random.hpp"
#include "stick/key_file_store.hpp"
#include "storage/vault_file.hpp"
#include "support/vectors.hpp"
#include "vault/key_wrap.hpp"

namespace tollvane::testing_support {

// Returns the vault written (not yet saved when save is false).
inline vault::VaultFile make_cheap_wallet(const std::filesystem::path& stick_mount,
                                          std::string_view password,
                                          std::string_view phrase = kAbandonPhrase,
                                          std::vector<std::uint32_t> indices = {0},
                                          bool save = true) {
  const std::string wallet_id = to_hex(keys::random_bytes(16));
  const Secret<32> secret = keys::random_secret<32>();
  vault::VaultFile v;
  v.wallet_id = wallet_id;
  v.kdf = {"argon2id", 8192, 1, 1, to_hex(keys::random_bytes(16))};
  auto kek = vault::derive_kek(password, v.kdf, secret, wallet_id);
  EXPECT_TRUE(kek);
  auto sealed = vault::seal_secret(std::move(*kek), wallet_id, phrase);
  EXPECT_TRUE(sealed);
  v.nonce = sealed->nonce;
  v.ciphertext = sealed->ciphertext;
  auto seed = keys::phrase_to_seed(phrase);
  EXPECT_TRUE(seed);
  for (auto index : indices) {
    auto account =
        keys::derive_account(seed->span(), index, "Account " + std::to_string(index + 1));
    EXPECT_TRUE(account);
    v.accounts.push_back(*account);
  }
  v.created_at = 1700000000;
  EXPECT_TRUE(stick::write_key_file(stick_mount.string(), wallet_id, secret));
  if (save) {
    EXPECT_TRUE(storage::save_vault(v));
  }
  return v;
}

}  // namespace tollvane::testing_support
