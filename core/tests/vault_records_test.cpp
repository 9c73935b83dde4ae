/*
 * Pins the text form of vaults and key files, and the stricter check applied to imported vaults.
 * The vault tests serialize a sample built in memory, compare it byte for byte with a golden text,
 * then parse it back and compare values. Other tests edit a golden text with replaced() and feed
 * it to the plain reader, which takes values as they come, or to check_imported_vault, which adds
 * rules and answers with one fixed message. The key file tests go the same way, and also pin error
 * texts with their positions.
 */
#include <gtest/gtest.h>

#include <string>

#include "vault/imported_vault.hpp"
#include "vault/record_text.hpp"
#include "vault_test_data.hpp"

namespace tollvane::vault {
namespace {

using testing::kVaultNoAccounts;
using testing::kVaultTwoAccounts;
using testing::replaced;
using testing::sample_vault;

// Serializing the parsed copy again shows that reading loses nothing the writer needs. The empty
// list has a row of its own because it is written as [] on one line, not spread over several.
TEST(VaultText, WritesExactBytesAndReadsThemBack) {
  const struct {
    std::size_t accounts;
    std::string_view golden;
  } cases[] = {{0, kVaultNoAccounts}, {2, kVaultTwoAccounts}};
  for (const auto& c : cases) {
    const VaultFile vault = sample_vault(c.accounts);
    const std::string text = serialize_vault(vault);
    EXPECT_EQ(text, c.golden);
    auto back = parse_vault(text);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, vault);
    EXPECT_EQ(serialize_vault(*back), text);
  }
}

TEST(VaultText, NamesAreEscapedOnlyWhereJsonRequires) {
  // The NUL row gives its length, 10, because a std::string built from a plain literal would end
  // at the NUL after "nul". Non-ASCII text, the slash and 0x7f are expected unescaped.
  const struct {
    std::string name;
    std::string_view written;  // between the quotes
  } cases[] = {
      {"say \"hi\"", R"(say \"hi\")"},
      {"C:\\keys", R"(C:\\keys)"},
      {"two\nlines\r\tand\b\f", R"(two\nlines\r\tand\b\f)"},
      {std::string("nul\0 and \x1f", 10), R"(nul\u0000 and \u001f)"},
      {"Zürich Ключ 鍵 🔑 / \x7f", "Zürich Ключ 鍵 🔑 / \x7f"},
      {"", ""},
  };
  for (const auto& c : cases) {
    VaultFile vault = sample_vault(1);
    vault.accounts[0].name = c.name;
    const std::string text = serialize_vault(vault);
    // The key, both quotes and the comma with its newline are part of the search, so a name with
    // extra or lacking escapes cannot match by a substring.
    EXPECT_NE(text.find("\"name\": \"" + std::string(c.written) + "\",\n"), std::string::npos)
        << text;
    auto back = parse_vault(text);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(back->accounts[0].name, c.name);
  }
}

TEST(VaultText, IllFormedUtf8IsWrittenAsReplacementCharacters) {
  VaultFile vault = sample_vault(1);
  // A stray continuation byte, a truncated three-byte sequence, an encoded
  // surrogate and an overlong form.
  vault.accounts[0].name = "a\x80z\xe2\x82z\xed\xa0\x80z\xc0\xaf";
  // The change happens in writing and cannot be undone, so the test compares the name with its
  // replaced form, not with the original. The truncated e2 82 becomes one U+FFFD. ed a0 80 becomes
  // three, since a0 may not follow ed, and c0 af becomes two, since c0 starts no valid sequence.
  const std::string text = serialize_vault(vault);
  auto back = parse_vault(text);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(back->accounts[0].name, "a\uFFFDz\uFFFDz\uFFFD\uFFFD\uFFFDz\uFFFD\uFFFD");
}

TEST(VaultText, AnyKeyOrderAndUnknownKeysLoadAndUnknownKeysAreDropped) {
  // Unknown keys stand at three levels: "future" at the top, "label" in an account and "memo" in
  // kdf. They hold nested, boolean and fractional values, so skipping has to cope with whole
  // subtrees. The order of the accounts themselves still counts.
  const std::string text = R"(  {"created_at": 1700000000, "future": {"a": [1, {"b": null}]},
    "accounts": [{"sol": "4Nd1mBQtrMJVYVfKf2PJy9NZUZdTAsp7D4xWLs4gDB4T", "label": true,
                  "evm": "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed", "name": "Account 1",
                  "index": 0},
                 {"index": 4294967295, "name": "Savings", "sol": "8qbHbw2BbbTHBW1sbeqakYXVKRQM8Ne7pLK7m6CVfeR",
                  "evm": "0xfB6916095ca1df60bB79Ce92cE3Ea74c37c5d359"}],
    "ciphertext": "deadbeef", "nonce": "000102030405060708090a0b0c0d0e0f1011121314151617",
    "kdf": {"salt": "ffeeddccbbaa99887766554433221100", "p": 1, "t": 3, "m_kib": 65536,
            "alg": "argon2id", "memo": -1.5e3},
    "wallet_id": "00112233445566778899aabbccddeeff", "version": 1}
)";
  auto vault = parse_vault(text);
  ASSERT_TRUE(vault) << vault.error().message();
  EXPECT_EQ(*vault, sample_vault(2));
  // Writing restores the fixed key order and layout, so a reordered input ends as the golden text.
  EXPECT_EQ(serialize_vault(*vault), kVaultTwoAccounts);
}

// parse_vault checks types but not ranges. Version 2, m_kib 0 and an empty account list all load
// here, while the import table below refuses each of them.
TEST(VaultText, LoadingTakesValuesAsTheyAre) {
  auto vault = parse_vault(replaced(replaced(kVaultNoAccounts, "\"version\": 1", "\"version\": 2"),
                                    "\"m_kib\": 65536", "\"m_kib\": 0"));
  ASSERT_TRUE(vault) << vault.error().message();
  EXPECT_EQ(vault->version, 2u);
  EXPECT_EQ(vault->kdf.m_kib, 0u);
  EXPECT_TRUE(vault->accounts.empty());
}

// The rows sit on both sides of each limit: m_kib 8192 to 1048576, t 1 to 10, p 1 to 4, a
// ciphertext of at most 4096 characters, 32 hex digits of wallet id and 48 of nonce. Hex may be in
// either case, but alg must match exactly. The ciphertext of 'z' characters shows that its content
// is not checked as hex.
TEST(ImportedVault, AcceptsOnlyValuesWithinEveryRule) {
  const std::string base(kVaultTwoAccounts);
  const std::string ct_field = "\"ciphertext\": \"deadbeef\"";
  // Short values are replaced together with their key, as in "t": 3, because a bare 3 occurs many
  // times and replaced() demands a single match.
  const struct {
    const char* what;
    std::string text;
    bool accepted;
  } cases[] = {
      {"as written", base, true},
      {"upper-case wallet id",
       replaced(base, "00112233445566778899aabbccddeeff", "00112233445566778899AABBCCDDEEFF"),
       true},
      {"upper-case nonce", replaced(base, "0a0b0c0d0e0f", "0A0B0C0D0E0F"), true},
      {"m_kib 8192", replaced(base, "65536", "8192"), true},
      {"m_kib 1048576", replaced(base, "65536", "1048576"), true},
      {"t 10", replaced(base, "\"t\": 3", "\"t\": 10"), true},
      {"p 4", replaced(base, "\"p\": 1", "\"p\": 4"), true},
      {"t 1 and p 1", replaced(base, "\"t\": 3", "\"t\": 1"), true},
      {"ciphertext of 4096",
       replaced(base, ct_field, "\"ciphertext\": \"" + std::string(4096, 'z') + "\""), true},
      {"salt and created_at unchecked",
       replaced(replaced(base, "ffeeddccbbaa99887766554433221100", "?"), "1700000000", "0"), true},

      {"version 2", replaced(base, "\"version\": 1", "\"version\": 2"), false},
      {"version 0", replaced(base, "\"version\": 1", "\"version\": 0"), false},
      {"31-digit wallet id",
       replaced(base, "00112233445566778899aabbccddeeff", "00112233445566778899aabbccddeef"),
       false},
      {"33-digit wallet id",
       replaced(base, "00112233445566778899aabbccddeeff", "00112233445566778899aabbccddeeff0"),
       false},
      {"non-hex wallet id",
       replaced(base, "00112233445566778899aabbccddeeff", "00112233445566778899aabbccddeefg"),
       false},
      {"alg argon2i", replaced(base, "\"argon2id\"", "\"argon2i\""), false},
      {"alg upper case", replaced(base, "\"argon2id\"", "\"Argon2id\""), false},
      {"m_kib 8191", replaced(base, "65536", "8191"), false},
      {"m_kib 1048577", replaced(base, "65536", "1048577"), false},
      {"t 0", replaced(base, "\"t\": 3", "\"t\": 0"), false},
      {"t 11", replaced(base, "\"t\": 3", "\"t\": 11"), false},
      {"p 0", replaced(base, "\"p\": 1", "\"p\": 0"), false},
      {"p 5", replaced(base, "\"p\": 1", "\"p\": 5"), false},
      {"47-digit nonce", replaced(base, "1011121314151617", "101112131415161"), false},
      {"49-digit nonce", replaced(base, "1011121314151617", "10111213141516170"), false},
      {"non-hex nonce", replaced(base, "1011121314151617", "101112131415161x"), false},
      {"ciphertext of 4097",
       replaced(base, ct_field, "\"ciphertext\": \"" + std::string(4097, 'a') + "\""), false},
      {"no accounts", std::string(kVaultNoAccounts), false},
      {"not JSON", "{\"version\": 1,", false},
      {"missing key", replaced(base, "\"created_at\"", "\"created\""), false},
      {"trailing text", base + " x", false},
  };
  for (const auto& c : cases) {
    auto vault = check_imported_vault(c.text);
    if (c.accepted) {
      ASSERT_TRUE(vault) << c.what;
      // An accepted import equals what the plain reader returns, so upper-case hex stays as it was
      // and nothing is normalized.
      EXPECT_EQ(vault, parse_vault(c.text)) << c.what;
    } else {
      ASSERT_FALSE(vault) << c.what;
      // The same sentence answers bad JSON and a value out of range alike, so a caller cannot tell
      // the reasons apart by the message.
      EXPECT_EQ(vault.error().message(), "That file isn't a Tollvane wallet file.") << c.what;
    }
  }
}

TEST(ImportedVault, ReaderDetailsAreNotPassedOn) {
  // Renaming the key leaves two "kdf" entries, the second holding a string, and no "nonce". The
  // chain must hold one message, with no reader error beneath it.
  auto vault = check_imported_vault(replaced(kVaultTwoAccounts, "\"nonce\"", "\"kdf\""));
  ASSERT_FALSE(vault);
  EXPECT_EQ(vault.error().chain().size(), 1u);
}

// The error tests below count lines and columns in this text, so a change of layout shifts their
// expected positions. There is no newline after the closing brace.
constexpr std::string_view kKeyFileText = R"({
  "version": 1,
  "wallet_id": "00112233445566778899aabbccddeeff",
  "secret": "0f1ea523e31d01c0254141b42fe3715125d047544f0ceb58c39d1500dff5a33a"
})";

// Holds the same values as kKeyFileText; the two have to change together.
KeyFile sample_key_file() {
  KeyFile k;
  k.version = 1;
  k.wallet_id = "00112233445566778899aabbccddeeff";
  k.secret = SecureString("0f1ea523e31d01c0254141b42fe3715125d047544f0ceb58c39d1500dff5a33a");
  return k;
}

TEST(KeyFileText, WritesExactBytesAndReadsThemBack) {
  const SecureString text = serialize_key_file(sample_key_file());
  EXPECT_EQ(text.view(), kKeyFileText);
  // By line, newlines included: 2 + 16 + 51 + 79 + 1 = 149 bytes.
  EXPECT_EQ(text.size(), 149u);
  auto back = parse_key_file(text.view());
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(back->version, 1u);
  EXPECT_EQ(back->wallet_id, "00112233445566778899aabbccddeeff");
  // The temporary key file lives until the comparison is done, so the view into its secret stays
  // valid.
  EXPECT_EQ(back->secret, sample_key_file().secret.view());
  EXPECT_EQ(serialize_key_file(*back).view(), kKeyFileText);
}

TEST(KeyFileText, ReadsVersionAsAnyWholeNumberAndIgnoresUnknownKeys) {
  // "\n}" matches just the closing brace, so the unknown key lands after "secret". The blanks
  // after the new brace show that trailing whitespace is allowed.
  const std::string text = replaced(replaced(kKeyFileText, "\"version\": 1", "\"version\": 2"),
                                    "\n}", ",\n  \"note\": {\"made_by\": [\"x\"]}\n}\n\t ");
  auto key = parse_key_file(text);
  ASSERT_TRUE(key) << key.error().message();
  EXPECT_EQ(key->version, 2u);
  EXPECT_EQ(key->secret, sample_key_file().secret.view());
}

// A wrong value is reported at the last character of its token: the value starts at column 14, so
// "1" with its quotes ends at 16 and -1 at 15. A missing field is reported at the closing brace. A
// string gives "invalid type", while a number that does not fit gives "invalid value".
TEST(KeyFileText, RefusesWhatIsNotAKeyFile) {
  const std::string base(kKeyFileText);
  const struct {
    std::string text;
    std::string_view error;
  } cases[] = {
      {replaced(base, "\"version\": 1", "\"version\": \"1\""),
       "invalid type for \"version\": expected an unsigned 32-bit integer at line 2 column 16"},
      {replaced(base, "\"version\": 1", "\"version\": 1.5"),
       "invalid value for \"version\": expected an unsigned 32-bit integer at line 2 column 16"},
      {replaced(base, "\"version\": 1", "\"version\": -1"),
       "invalid value for \"version\": expected an unsigned 32-bit integer at line 2 column 15"},
      {replaced(base, "\"secret\"", "\"secrets\""), "missing field \"secret\" at line 5 column 1"},
      {replaced(base, "\"secret\": \"", "\"secret\": 7, \"x\": \""),
       "invalid type for \"secret\": expected a string at line 4 column 13"},
      {base + "\n}",
       "parse error at line 6, column 1: syntax error while parsing value - "
       "unexpected '}'; expected end of input"},
  };
  for (const auto& c : cases) {
    auto key = parse_key_file(c.text);
    ASSERT_FALSE(key) << c.text;
    EXPECT_EQ(key.error().message(), c.error);
  }
}

TEST(KeyFileText, MalformedSecretIsNotQuotedInTheError) {
  // A control character inside the secret makes the lexer stop in the middle of it.
  const std::string text =
      replaced(kKeyFileText, "\"secret\": \"0f1e2d", "\"secret\": \"0f1e2d\x01");
  auto key = parse_key_file(text);
  ASSERT_FALSE(key);
  // The digits read before the bad character must not reach the message, yet the line number must
  // remain so that the damage can be found.
  EXPECT_EQ(key.error().message().find("0f1e2d"), std::string::npos) << key.error().message();
  EXPECT_NE(key.error().message().find("line 4"), std::string::npos) << key.error().message();
}

}  // namespace
}  // namespace tollvane::vault
