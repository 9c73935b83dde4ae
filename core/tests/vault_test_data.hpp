/*
 * Supplies one sample vault both as a struct and as the exact text the writer should give for it,
 * plus a helper that derives variants by a single edit. The struct and the two texts repeat the
 * same values, so a change to one has to be made in the others too.
 */
#pragma once
// A sample vault and its exact text, shared by the vault record tests.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "vault/records.hpp"

namespace tollvane::vault::testing {

// account_count may be 0, 1 or 2, as it picks that many entries from the front of a fixed array of
// two.
inline VaultFile sample_vault(std::size_t account_count) {
  VaultFile v;
  v.version = 1;
  v.wallet_id = "00112233445566778899aabbccddeeff";
  v.kdf = {.alg = "argon2id",
           .m_kib = 65536,
           .t = 3,
           .p = 1,
           .salt = "ffeeddccbbaa99887766554433221100"};
  v.nonce = "000102030405060708090a0b0c0d0e0f1011121314151617";
  v.ciphertext = "deadbeef";
  // The second index, 4294967295, is the largest unsigned 32-bit value, so a reader or writer
  // using a signed or narrower type would fail on it.
  const keys::AccountMeta accounts[] = {
      {.index = 0,
       .name = "Account 1",
       .evm = "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed",
       .sol = "4Nd1mBQtrMJVYVfKf2PJy9NZUZdTAsp7D4xWLs4gDB4T"},
      {.index = 4294967295,
       .name = "Savings",
       .evm = "0xfB6916095ca1df60bB79Ce92cE3Ea74c37c5d359",
       .sol = "8qbHbw2BbbTHBW1sbeqakYXVKRQM8Ne7pLK7m6CVfeR"},
  };
  v.accounts.assign(accounts, accounts + account_count);
  v.created_at = 1700000000;
  return v;
}

// sample_vault(0) as written.
inline constexpr std::string_view kVaultNoAccounts = R"({
  "version": 1,
  "wallet_id": "00112233445566778899aabbccddeeff",
  "kdf": {
    "alg": "argon2id",
    "m_kib": 65536,
    "t": 3,
    "p": 1,
    "salt": "ffeeddccbbaa99887766554433221100"
  },
  "nonce": "000102030405060708090a0b0c0d0e0f1011121314151617",
  "ciphertext": "deadbeef",
  "accounts": [],
  "created_at": 1700000000
})";

// sample_vault(2) as written.
inline constexpr std::string_view kVaultTwoAccounts = R"({
  "version": 1,
  "wallet_id": "00112233445566778899aabbccddeeff",
  "kdf": {
    "alg": "argon2id",
    "m_kib": 65536,
    "t": 3,
    "p": 1,
    "salt": "ffeeddccbbaa99887766554433221100"
  },
  "nonce": "000102030405060708090a0b0c0d0e0f1011121314151617",
  "ciphertext": "deadbeef",
  "accounts": [
    {
      "index": 0,
      "name": "Account 1",
      "evm": "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed",
      "sol": "4Nd1mBQtrMJVYVfKf2PJy9NZUZdTAsp7D4xWLs4gDB4T"
    },
    {
      "index": 4294967295,
      "name": "Savings",
      "evm": "0xfB6916095ca1df60bB79Ce92cE3Ea74c37c5d359",
      "sol": "8qbHbw2BbbTHBW1sbeqakYXVKRQM8Ne7pLK7m6CVfeR"
    }
  ],
  "created_at": 1700000000
})";

// `text` with its only occurrence of `from` replaced by `to`.
inline std::string replaced(std::string_view text, std::string_view from, std::string_view to) {
  std::string out(text);
  const auto at = out.find(from);
  // EXPECT is used because ASSERT cannot stand in a function that returns a value. Without a match
  // the failure is recorded and the text comes back unchanged.
  EXPECT_NE(at, std::string::npos) << from;
  // Starting at `at + 1` also finds overlapping matches. If the first search failed, npos + 1
  // wraps to 0 and the search again finds nothing, so just the check above reports.
  EXPECT_EQ(out.find(from, at + 1), std::string::npos) << from;
  if (at != std::string::npos) out.replace(at, from.size(), to);
  return out;
}

}  // namespace tollvane::vault::testing
