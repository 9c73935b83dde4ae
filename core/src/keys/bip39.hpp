#pragma once
// English BIP-39 recovery phrases: generation, normalisation and validation,
// and the seed of a phrase (always with the empty passphrase).

#include <cstdint>
#include <span>
#include <string_view>

#include "base/error.hpp"
#include "base/secure.hpp"

namespace tollvane::keys {

// A new phrase of 12 or 24 words from fresh OS entropy, in canonical form
// (lower case, one ASCII space between words). Error: "word count must be 12
// or 24".
[[nodiscard]] Result<SecureString> generate_phrase(std::uint64_t words);

// The canonical phrase of `entropy`: 16, 20, 24, 28 or 32 bytes.
[[nodiscard]] SecureString entropy_to_phrase(std::span<const std::uint8_t> entropy);

// Splits on Unicode white space, lower-cases each word in full, joins with
// single spaces, and checks word count, words and checksum in that order.
// Error: "invalid recovery phrase: " + the first fault found.
[[nodiscard]] Result<SecureString> normalize_phrase(std::string_view text);

// The 64-byte seed of the normalised phrase: PBKDF2-HMAC-SHA512, salt
// "mnemonic", 2048 rounds. Errors as normalize_phrase.
[[nodiscard]] Result<Secret<64>> phrase_to_seed(std::string_view text);

}  // namespace tollvane::keys
