// The strict record reader, exercised through the vault record it reads.

#include <gtest/gtest.h>

#include <string>

#include "vault/record_text.hpp"
#include "vault_test_data.hpp"

namespace tollvane::vault {
namespace {

using testing::kVaultNoAccounts;
using testing::kVaultTwoAccounts;
using testing::replaced;

// The text is a whole vault record, and the error is the full message with its position.
struct Case {
  const char* what;
  std::string text;
  std::string_view error;
};

// The ASSERT ends this helper, not the test that called it, at the first row that parses after
// all, since a successful result has no error to read.
void expect_errors(const Case* begin, const Case* end) {
  for (const Case* c = begin; c != end; ++c) {
    auto vault = parse_vault(c->text);
    ASSERT_FALSE(vault) << c->what;
    EXPECT_EQ(vault.error().message(), c->error) << c->what;
  }
}

TEST(JsonReader, MissingFieldsAreNamedAtTheClosingBrace) {
  const std::string base(kVaultTwoAccounts);
  const Case cases[] = {
      {"top level",
       replaced(base, "  \"nonce\": \"000102030405060708090a0b0c0d0e0f1011121314151617\",\n", ""),
       "missing field \"nonce\" at line 27 column 1"},
      {"first in order wins",
       replaced(replaced(base, "\"version\"", "\"v\""), "\"nonce\"", "\"n\""),
       "missing field \"version\" at line 28 column 1"},
      {"inside kdf", replaced(base, ",\n    \"salt\": \"ffeeddccbbaa99887766554433221100\"", ""),
       "missing field \"salt\" at line 9 column 3"},
      {"inside the second account", replaced(base, "\"name\": \"Savings\",", ""),
       "missing field \"name\" at line 25 column 5"},
      {"empty object", "{}", "missing field \"version\" at line 1 column 2"},
  };
  expect_errors(std::begin(cases), std::end(cases));
}

TEST(JsonReader, KeyGivenTwiceIsRefusedAtAnyDepth) {
  const std::string base(kVaultNoAccounts);
  const Case cases[] = {
      {"top level", replaced(base, "\n  \"nonce\"", "\n  \"kdf\": 1,\n  \"nonce\""),
       "duplicate field \"kdf\" at line 11 column 7"},
      {"inside kdf", replaced(base, "\"t\": 3,", "\"t\": 3, \"t\": 3,"),
       "duplicate field \"t\" at line 7 column 15"},
      {"unknown key twice", replaced(base, "\"accounts\"", "\"x\": 1, \"x\": 2, \"accounts\""),
       "duplicate field \"x\" at line 13 column 13"},
      {"inside an ignored object",
       replaced(base, "\"accounts\"", "\"x\": [{\"a\": {}, \"b\": 0, \"a\": null}], \"accounts\""),
       "duplicate field \"a\" at line 13 column 29"},
      {"same key spelled with an escape", replaced(base, "\"p\": 1,", "\"p\": 1, \"\\u0070\": 1,"),
       "duplicate field \"p\" at line 8 column 20"},
      {"key name escaped in the message",
       replaced(base, "\"accounts\"", "\"a\\n\\\"\": 1, \"a\\n\\\"\": 1, \"accounts\""),
       "duplicate field \"a\\n\\\"\" at line 13 column 21"},
  };
  expect_errors(std::begin(cases), std::end(cases));
}

TEST(JsonReader, ValuesMustHaveTheStatedTypeAndWidth) {
  const std::string base(kVaultTwoAccounts);
  // Where a row changes the kind of a container, the new text also opens an unknown field x that
  // takes in what is left of the old one, so the record stays well-formed.
  const auto with = [&](std::string_view from, std::string_view to) {
    return replaced(base, from, to);
  };
  // Another JSON type gives "invalid type"; a number of the wrong form or size gives "invalid
  // value", so 1.0, 1e3 and -0 are refused although they are whole. Scalars are reported at their
  // last character: the m_kib value starts in column 14, so 4294967296 ends in 23. Containers are
  // reported at the opening bracket. A number followed by a line break must still be reported on
  // its own line.
  const Case cases[] = {
      {"string for u32", with("\"m_kib\": 65536", "\"m_kib\": \"65536\""),
       "invalid type for \"m_kib\": expected an unsigned 32-bit integer at line 6 column 20"},
      {"fraction", with("\"m_kib\": 65536", "\"m_kib\": 1.0"),
       "invalid value for \"m_kib\": expected an unsigned 32-bit integer at line 6 column 16"},
      {"exponent", with("\"m_kib\": 65536", "\"m_kib\": 1e3"),
       "invalid value for \"m_kib\": expected an unsigned 32-bit integer at line 6 column 16"},
      {"negative", with("\"m_kib\": 65536", "\"m_kib\": -1"),
       "invalid value for \"m_kib\": expected an unsigned 32-bit integer at line 6 column 15"},
      {"negative zero", with("\"m_kib\": 65536", "\"m_kib\": -0"),
       "invalid value for \"m_kib\": expected an unsigned 32-bit integer at line 6 column 15"},
      {"2^32 for u32", with("\"m_kib\": 65536", "\"m_kib\": 4294967296"),
       "invalid value for \"m_kib\": expected an unsigned 32-bit integer at line 6 column 23"},
      {"2^64 for u64", with("1700000000", "18446744073709551616"),
       "invalid value for \"created_at\": expected an unsigned 64-bit integer at line 27 column "
       "36"},
      {"number ending a line", with("\"index\": 0,\n", "\"index\": 0.5\n, "),
       "invalid value for \"index\": expected an unsigned 32-bit integer at line 15 column 18"},
      {"number for string", with("\"Savings\"", "7"),
       "invalid type for \"name\": expected a string at line 22 column 15"},
      {"null for string", with("\"Savings\"", "null"),
       "invalid type for \"name\": expected a string at line 22 column 18"},
      {"array for object", with("\"kdf\": {", "\"kdf\": [], \"x\": {"),
       "invalid type for \"kdf\": expected an object at line 4 column 10"},
      {"object for array", with("\"accounts\": [", "\"accounts\": {}, \"x\": ["),
       "invalid type for \"accounts\": expected an array of objects at line 13 column 15"},
      {"scalar element", with("\"accounts\": [", "\"accounts\": [true, "),
       "invalid type for an element of \"accounts\": expected an object at line 13 column 19"},
      {"top level array", "[]", "invalid type: expected an object at line 1 column 1"},
      {"top level number", " 12 ", "invalid type: expected an object at line 1 column 3"},
  };
  expect_errors(std::begin(cases), std::end(cases));

  // The largest values that fit, 2^32-1 and 2^64-1, must come through unchanged; the table above
  // refuses both numbers one higher.
  auto widest = parse_vault(replaced(replaced(base, "\"m_kib\": 65536", "\"m_kib\": 4294967295"),
                                     "1700000000", "18446744073709551615"));
  ASSERT_TRUE(widest) << widest.error().message();
  EXPECT_EQ(widest->kdf.m_kib, 4294967295u);
  EXPECT_EQ(widest->created_at, 18446744073709551615u);
}

TEST(JsonReader, MalformedJsonGivesTheParserMessageWithPosition) {
  const std::string base(kVaultNoAccounts);
  const Case cases[] = {
      {"trailing garbage", base + "\n x",
       "parse error at line 16, column 2: syntax error while parsing value - invalid literal; "
       "expected end of input"},
      {"second object", base + "{}",
       "parse error at line 15, column 2: syntax error while parsing value - unexpected '{'; "
       "expected end of input"},
      {"truncated", base.substr(0, 40),
       "parse error at line 3, column 23: syntax error while parsing value - invalid string: "
       "missing closing quote"},
      {"empty", "",
       "parse error at line 1, column 1: syntax error while parsing value - unexpected end of "
       "input; expected '[', '{', or a literal"},
      {"trailing comma", replaced(base, "1700000000\n", "1700000000,\n"),
       "parse error at line 15, column 1: syntax error while parsing object key - unexpected '}'; "
       "expected string literal"},
      {"ill-formed UTF-8", replaced(base, "deadbeef", "dead\xff"),
       "parse error at line 12, column 22: syntax error while parsing value - invalid string: "
       "ill-formed UTF-8 byte"},
  };
  expect_errors(std::begin(cases), std::end(cases));
  // All four kinds of JSON white space may follow the record, unlike the stray x above.
  EXPECT_TRUE(parse_vault(base + " \n\t\r\n"));
  EXPECT_TRUE(parse_vault("\xEF\xBB\xBF" + base)) << "a leading byte-order mark is skipped";
}

// A reader that called itself for each level could run out of stack at this depth. The nesting
// sits in an unknown field, where values are skipped but duplicates and syntax errors must still
// be noticed.
TEST(JsonReader, DeeplyNestedIgnoredValuesAreSkippedWithoutRecursion) {
  constexpr std::size_t kDepth = 100000;
  const std::string arrays = std::string(kDepth, '[') + std::string(kDepth, ']');
  std::string objects;
  // Each turn opens one object inside the last, so a depth of 2 would give {"a":{"a":0}}.
  for (std::size_t i = 0; i < kDepth; ++i) objects += "{\"a\":";
  objects += "0" + std::string(kDepth, '}');

  const std::string base(kVaultNoAccounts);
  const auto ignored = [&](const std::string& value) {
    return replaced(base, "\"accounts\"", "\"deep\": " + value + ", \"accounts\"");
  };
  EXPECT_TRUE(parse_vault(ignored(arrays)));
  EXPECT_TRUE(parse_vault(ignored(objects)));

  std::string duplicate_deep = objects;
  // The last character closes the outermost object, so the insertion gives that object a second a.
  // Its first a was read before the nested ones, hence an outer object's keys have to be kept
  // while inner objects are read.
  duplicate_deep.insert(duplicate_deep.size() - 1, ", \"a\": 1");
  auto dup = parse_vault(ignored(duplicate_deep));
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().message().rfind("duplicate field \"a\" at line 13", 0), 0u)
      << dup.error().message();

  // The comma after the brackets cannot start an array element, so parsing fails with 100000
  // arrays still open.
  auto unclosed = parse_vault(ignored(std::string(kDepth, '[')));
  ASSERT_FALSE(unclosed);
  EXPECT_EQ(unclosed.error().message().rfind("parse error at line 13", 0), 0u);
}

}  // namespace
}  // namespace tollvane::vault
