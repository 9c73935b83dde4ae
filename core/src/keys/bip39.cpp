/*
 * Makes recovery phrases from entropy, checks and normalises typed ones, and stretches a phrase
 * into a seed. Words are handled as 11-bit list indices: generation cuts entropy plus checksum
 * into indices, and validation packs the indices back into bits and recomputes the checksum. Both
 * then build their text from the indices, so the output has one canonical form. The seed is
 * computed from that form, and buffers holding secret material are wiped on the way out, early
 * returns included.
 */
#include "keys/bip39.hpp"

#include <openssl/evp.h>
#include <sodium.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <optional>
#include <string>

#include "base/unicode.hpp"
#include "keys/bip39_wordlist.hpp"
#include "keys/random.hpp"

namespace tollvane::keys {
namespace {

constexpr std::size_t kMaxWords = 24;
constexpr std::size_t kMaxEntropy = 32;
// The longest list word has 8 letters. Lower-casing maps each code point to
// one or more, so a piece over 8 * 4 UTF-8 bytes can never become a list word;
// such pieces are rejected before lower-casing, which bounds the work.
constexpr std::size_t kMaxWordLetters = 8;
constexpr std::size_t kMaxPieceBytes = kMaxWordLetters * 4;

constexpr std::string_view kSalt = "mnemonic";
constexpr int kPbkdf2Rounds = 2048;

// A fixed buffer that is wiped when it goes out of scope.
template <typename T, std::size_t N>
struct WipedArray {
  std::array<T, N> a{};
  ~WipedArray() { secure_wipe(a.data(), sizeof a); }
};

// Three words hold 33 bits: 32 of entropy and one of checksum, hence the multiples of 3.
bool valid_word_count(std::size_t n) noexcept {
  return n >= 12 && n <= 24 && n % 3 == 0;
}

std::optional<std::uint16_t> word_index(std::string_view word) noexcept {
  // The binary search relies on the word list being in ascending byte order.
  const auto it = std::lower_bound(kBip39English.begin(), kBip39English.end(), word);
  if (it == kBip39English.end() || *it != word) return std::nullopt;
  return static_cast<std::uint16_t>(it - kBip39English.begin());
}

// Full Unicode lower-casing (root locale) of a short piece, then its list
// index. Ill-formed UTF-8 never matches a word.
std::optional<std::uint16_t> lookup_piece(std::string_view piece) {
  if (piece.size() > kMaxPieceBytes) return std::nullopt;
  // Lower-casing expands a UTF-16 unit into at most three.
  WipedArray<UChar, kMaxPieceBytes> wide;
  WipedArray<UChar, kMaxPieceBytes * 3> lower;
  // A UTF-16 unit takes at most three UTF-8 bytes, hence another factor of three.
  WipedArray<char, kMaxPieceBytes * 9> utf8;
  UErrorCode status = U_ZERO_ERROR;
  std::int32_t wide_len = 0;
  u_strFromUTF8(wide.a.data(), wide.a.size(), &wide_len, piece.data(),
                static_cast<std::int32_t>(piece.size()), &status);
  if (U_FAILURE(status)) return std::nullopt;
  const std::int32_t lower_len =
      u_strToLower(lower.a.data(), lower.a.size(), wide.a.data(), wide_len, "", &status);
  if (U_FAILURE(status)) return std::nullopt;
  std::int32_t utf8_len = 0;
  u_strToUTF8(utf8.a.data(), utf8.a.size(), &utf8_len, lower.a.data(), lower_len, &status);
  if (U_FAILURE(status)) return std::nullopt;
  // The length is passed on because ICU leaves out the terminator when the text fills the buffer
  // exactly.
  return word_index(std::string_view(utf8.a.data(), static_cast<std::size_t>(utf8_len)));
}

SecureString join_words(std::span<const std::uint16_t> indices) {
  SecureString out;
  // Room for the longest word and a space each, so appending does not have to move the secret text
  // to a new block.
  out.storage().reserve(indices.size() * (kMaxWordLetters + 1));
  for (std::size_t i = 0; i < indices.size(); ++i) {
    if (i != 0) out.storage().push_back(' ');
    out.storage().append(kBip39English[indices[i]]);
  }
  return out;
}

}  // namespace

SecureString entropy_to_phrase(std::span<const std::uint8_t> entropy) {
  assert(entropy.size() >= 16 && entropy.size() <= kMaxEntropy && entropy.size() % 4 == 0);
  // Entropy followed by the checksum byte; only the top size/4 bits of the
  // checksum are used.
  WipedArray<std::uint8_t, kMaxEntropy + crypto_hash_sha256_BYTES> bits;
  std::copy(entropy.begin(), entropy.end(), bits.a.begin());
  // The digest lands directly behind the entropy, so the loop below reads both as one run of bits.
  crypto_hash_sha256(bits.a.data() + entropy.size(), entropy.data(), entropy.size());

  // 16 bytes give 12 words: 128 entropy bits and 4 checksum bits make 132 = 12 * 11. 32 bytes give
  // 24 words.
  const std::size_t words = entropy.size() * 3 / 4;
  WipedArray<std::uint16_t, kMaxWords> indices;
  for (std::size_t w = 0; w < words; ++w) {
    std::uint32_t index = 0;
    for (std::size_t b = w * 11; b < w * 11 + 11; ++b) {
      // Bits are taken from the most significant end: word 1 covers bits 11 to 21, which lie in
      // bytes 1 and 2.
      index = index << 1 | ((bits.a[b / 8] >> (7 - b % 8)) & 1);
    }
    indices.a[w] = static_cast<std::uint16_t>(index);
  }
  return join_words(std::span(indices.a.data(), words));
}

Result<SecureString> generate_phrase(std::uint64_t words) {
  if (words != 12 && words != 24) return fail("word count must be 12 or 24");
  const SecureBytes entropy = random_bytes(words == 12 ? 16 : 32);
  return entropy_to_phrase(entropy);
}

Result<SecureString> normalize_phrase(std::string_view text) {
  constexpr std::string_view kPrefix = "invalid recovery phrase";
  const auto pieces = split_white_space(text);
  // Must come before the indices are stored, since it keeps the count within the kMaxWords slots.
  if (!valid_word_count(pieces.size())) {
    return fail(Error("mnemonic has an invalid word count: " + std::to_string(pieces.size()) +
                      ". Word count must be 12, 15, 18, 21, or 24")
                    .context(std::string(kPrefix)));
  }

  WipedArray<std::uint16_t, kMaxWords> indices;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const auto index = lookup_piece(pieces[i]);
    if (!index) {
      // The reported position counts from zero, so the first word is "word 0".
      return fail(Error("mnemonic contains an unknown word (word " + std::to_string(i) + ")")
                      .context(std::string(kPrefix)));
    }
    indices.a[i] = *index;
  }

  // 11 bits per word: entropy bits, then word count / 3 checksum bits.
  const std::size_t words = pieces.size();
  const std::size_t entropy_bytes = words * 4 / 3;
  // 24 words fill 264 bits, or 33 bytes: 32 of entropy and one of checksum.
  WipedArray<std::uint8_t, kMaxEntropy + 1> bits;
  for (std::size_t b = 0; b < words * 11; ++b) {
    const unsigned bit = (indices.a[b / 11] >> (10 - b % 11)) & 1;
    // The exact reverse of the bit loop in entropy_to_phrase; the OR relies on the buffer starting
    // out zeroed.
    bits.a[b / 8] |= static_cast<std::uint8_t>(bit << (7 - b % 8));
  }
  WipedArray<std::uint8_t, crypto_hash_sha256_BYTES> digest;
  crypto_hash_sha256(digest.a.data(), bits.a.data(), entropy_bytes);
  const std::size_t checksum_bits = words / 3;
  // 12 words have 4 checksum bits and the mask 0xf0; 24 words have 8 and the mask 0xff. The digest
  // bits outside the mask are not part of the phrase.
  const auto mask = static_cast<std::uint8_t>(0xff << (8 - checksum_bits));
  if ((digest.a[0] & mask) != (bits.a[entropy_bytes] & mask)) {
    return fail(Error("the mnemonic has an invalid checksum").context(std::string(kPrefix)));
  }
  return join_words(std::span(indices.a.data(), words));
}

Result<Secret<64>> phrase_to_seed(std::string_view text) {
  // PBKDF2 works on exact bytes, so a change in case or spacing would give another seed;
  // normalising first makes such variants agree.
  auto phrase = normalize_phrase(text);
  if (!phrase) return fail(std::move(phrase).error());
  Secret<64> seed;
  if (PKCS5_PBKDF2_HMAC(phrase->data(), static_cast<int>(phrase->size()),
                        reinterpret_cast<const unsigned char*>(kSalt.data()),
                        static_cast<int>(kSalt.size()), kPbkdf2Rounds, EVP_sha512(),
                        static_cast<int>(seed.size()), seed.data()) != 1) {
    return fail("PBKDF2-HMAC-SHA512 failed");
  }
  return seed;
}

}  // namespace tollvane::keys
