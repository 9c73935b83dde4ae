/*
 * Exercises the settings file format, the idle-lock minutes, the merged token list, short mint
 * labels, and the add, remove and balance commands up to where a node would be needed. The text
 * tests pass strings through parse_settings and serialize_settings. The file tests point
 * KEELBOX_HOME at a fresh temporary folder, so that the load and store calls of one scope share a
 * single settings.json. Written output is compared byte for byte, so a change of member order or
 * indentation fails here even when the meaning is the same.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "portfolio/balances.hpp"
#include "portfolio/custom_tokens.hpp"
#include "portfolio/settings.hpp"
#include "portfolio/token_list.hpp"
#include "support/files.hpp"
#include "support/temp_wallet_env.hpp"

namespace tollvane::portfolio {
namespace {

using testing_support::ScopedEnv;
using testing_support::TempDir;

// Both tokens are built in for ethereum, in this order. The token list and removal tests below
// depend on that.
constexpr const char* kUsdc = "0xa0b86991c6218b36c1d19d4a2e9eb0ce3606eb48";
constexpr const char* kUsdt = "0xdac17f958d2ee523a2206206994597c13d831ec7";

TEST(SettingsTest, ReadsWhatItWritesInFixedForm) {
  // The symbol mixes a non-ASCII letter with a quote: the letter must be written as plain UTF-8
  // and only the quote escaped. 255 and 0 are the two ends of the accepted decimals.
  Settings s{.tokens = {{"base", "0x1111111111111111111111111111111111111111", "T\u00e9st\"", 255},
                        {"ethereum", kUsdc, "USDC", 0}}};
  const std::string text = serialize_settings(s);
  EXPECT_EQ(text,
            "{\n  \"tokens\": [\n    {\n      \"network\": \"base\",\n"
            "      \"address\": \"0x1111111111111111111111111111111111111111\",\n"
            "      \"symbol\": \"T\u00e9st\\\"\",\n      \"decimals\": 255\n    },\n"
            "    {\n      \"network\": \"ethereum\",\n      \"address\": \"" +
                std::string(kUsdc) +
                "\",\n      \"symbol\": \"USDC\",\n      \"decimals\": 0\n    }\n  ]\n}");
  auto back = parse_settings(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->tokens, s.tokens);
  // An unset idle lock is left out of the text, so default settings hold nothing but the empty
  // array.
  EXPECT_EQ(serialize_settings(Settings{}), "{\n  \"tokens\": []\n}");
}

TEST(SettingsTest, AcceptsAndRefusesShapes) {
  // The extra member shows that an unknown name inside an entry does not make the entry
  // unreadable.
  const std::string entry =
      R"({"network":"base","address":"0xab","symbol":"X","decimals":6,"extra":[1]})";
  struct Case {
    std::string text;
    std::optional<std::size_t> tokens;  // nullopt: not settings
  };
  // A missing token array counts as no tokens, and two equal entries stay two. One bad entry
  // refuses the whole text: 256 is one past the top of the range, and 6.0 is refused although its
  // value is whole, because it is not written as an integer.
  const Case cases[] = {
      {"{}", 0},
      {R"({"other": 1})", 0},
      {R"({"tokens": [)" + entry + "]}", 1},
      {"  {\"tokens\": [" + entry + "," + entry + "]}\n", 2},
      {"", std::nullopt},
      {"not json", std::nullopt},
      {R"({"tokens": []} x)", std::nullopt},
      {R"([])", std::nullopt},
      {R"({"tokens": {}})", std::nullopt},
      {R"({"tokens": [1]})", std::nullopt},
      {R"({"tokens": [{"network":"base","address":"0xab","symbol":"X"}]})", std::nullopt},
      {R"({"tokens": [{"network":"base","address":"0xab","symbol":"X","decimals":256}]})",
       std::nullopt},
      {R"({"tokens": [{"network":"base","address":"0xab","symbol":"X","decimals":-1}]})",
       std::nullopt},
      {R"({"tokens": [{"network":"base","address":"0xab","symbol":"X","decimals":6.0}]})",
       std::nullopt},
      {R"({"tokens": [{"network":"base","address":7,"symbol":"X","decimals":6}]})", std::nullopt},
  };
  for (const auto& c : cases) {
    auto s = parse_settings(c.text);
    // Stops at the first mismatch, so the expected count is read below only when both sides hold a
    // value.
    ASSERT_EQ(s.has_value(), c.tokens.has_value()) << c.text;
    if (s) {
      EXPECT_EQ(s->tokens.size(), *c.tokens) << c.text;
    }
  }
}

TEST(SettingsTest, AutoLockMinutesOutsideTheRangeFallBackAndAreKept) {
  constexpr const char* kJustTheSetting = "{\n  \"tokens\": [],\n  \"auto_lock_minutes\": 30\n}";
  struct Case {
    const char* text;  // null: no file
    std::uint32_t minutes;
    bool kept_aside = false;                // not settings: kept beside the new file
    const char* written = kJustTheSetting;  // after set_auto_lock_minutes(30)
  };
  // Only a JSON integer from 0 to 1440 is taken. 1441, 5.0, 1e1 and 2^64 (18446744073709551616)
  // each read as 15, yet the file still counts as settings and is not set aside. With "tokens": 3
  // the whole file is unreadable, so even its valid 5 is ignored and the old file is kept beside
  // the new one.
  const Case cases[] = {
      {nullptr, 15},
      {R"({"auto_lock_minutes": 5})", 5},
      {R"({"auto_lock_minutes": 0})", 0},
      {R"({"auto_lock_minutes": -0})", 0},
      {R"({"auto_lock_minutes": 1440})", 1440},
      {R"({"auto_lock_minutes": 1441})", 15},
      {R"({"auto_lock_minutes": -1})", 15},
      {R"({"auto_lock_minutes": 5.0})", 15},
      {R"({"auto_lock_minutes": 1e1})", 15},
      {R"({"auto_lock_minutes": "5"})", 15},
      {R"({"auto_lock_minutes": null})", 15},
      {R"({"auto_lock_minutes": 18446744073709551616})", 15},
      {R"({"tokens": 3, "auto_lock_minutes": 5})", 15, true},
      {R"({"auto_lock_minutes": 5)", 15, true},
      // Members it does not own stay, in their order, after its own.
      {R"({"theme": {"dark": [1, 2]}, "auto_lock_minutes": "x", "tokens": [], "z": null})", 15,
       false,
       "{\n  \"tokens\": [],\n  \"auto_lock_minutes\": 30,\n  \"theme\": {\n    "
       "\"dark\": [\n      1,\n      2\n    ]\n  },\n  \"z\": null\n}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text == nullptr ? "no file" : c.text);
    // A new folder for each case, so a file set aside by one case is not counted in the next.
    TempDir tmp;
    ScopedEnv home("KEELBOX_HOME", tmp.path().string());
    const auto file = tmp.path() / "settings.json";
    // The unnamed stream closes at the end of this statement, so the text is on disk before the
    // load below reads it.
    if (c.text != nullptr) std::ofstream(file) << c.text;
    EXPECT_EQ(load_auto_lock_minutes(), c.minutes);

    auto stored = set_auto_lock_minutes(30);
    ASSERT_TRUE(stored) << stored.error().message();
    EXPECT_EQ(*stored, 30u);
    EXPECT_EQ(load_auto_lock_minutes(), 30u);
    std::ifstream in(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.written);
    std::size_t kept = 0;
    // Counts by name prefix only; the rest of the name is left open.
    for (const auto& entry : std::filesystem::directory_iterator(tmp.path())) {
      kept += entry.path().filename().native().starts_with("settings.unreadable-") ? 1 : 0;
    }
    EXPECT_EQ(kept, c.kept_aside ? 1u : 0u);
  }
}

TEST(SettingsTest, SettingTheAutoLockKeepsTheTokensAndRefusesMoreThanADay) {
  TempDir tmp;
  ScopedEnv home("KEELBOX_HOME", tmp.path().string());
  ASSERT_TRUE(save_settings(Settings{.tokens = {{"base", kUsdc, "USDC", 6}}}));
  // 1441, the smallest value over the limit.
  auto refused = set_auto_lock_minutes(kMaxAutoLockMinutes + 1);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "minutes must be at most 1440 (24 hours); 0 turns the idle lock off");
  // The refused call stored nothing, so the setting still reads as unset.
  EXPECT_EQ(load_auto_lock_minutes(), kDefaultAutoLockMinutes);
  // Zero is a stored value of its own and must read back as 0, not as the default.
  ASSERT_TRUE(set_auto_lock_minutes(0));
  EXPECT_EQ(load_auto_lock_minutes(), 0u);
  EXPECT_EQ(load_settings(), (std::vector<TokenEntry>{{"base", kUsdc, "USDC", 6}}));
}

TEST(TokenListTest, BuiltInsThenCustomWithAdjacentRepeatsDropped) {
  const std::vector<TokenEntry> custom{
      {"ethereum", kUsdt, "USDT2", 6},  // repeats the built-in right before it: dropped
      {"base", "0xb", "B", 18},
      {"ethereum", kUsdc, "USDC2", 6},  // repeats an earlier one: kept
      {"ethereum", "0xc", "C", 8},
      {"ethereum", "0xc", "C again", 8},
      {"Ethereum", "0xd", "D", 8},
  };
  // Only a repeat of the entry just before it is dropped. After the built-in USDC and USDT, USDT2
  // repeats USDT and goes, USDC2 follows USDT and stays, C stays and "C again" goes. "Ethereum"
  // with a capital is another network name, so D is left out.
  const auto list = token_list("ethereum", custom);
  std::vector<std::string> symbols;
  for (const auto& t : list) symbols.push_back(t.symbol);
  EXPECT_EQ(symbols, (std::vector<std::string>{"USDC", "USDT", "USDC2", "C"}));
  EXPECT_TRUE(token_list("bsc", {}).empty());
  // B is the only custom entry for base; the other one is built in.
  EXPECT_EQ(token_list("base", custom).size(), 2u);
}

TEST(MintSymbolTest, FirstAndLastFour) {
  EXPECT_EQ(mint_symbol("EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v"), "EPjF\u2026Dt1v");
  // With fewer than four characters, each side shows the whole text, so the two halves may
  // overlap.
  EXPECT_EQ(mint_symbol("abc"), "abc\u2026abc");
  EXPECT_EQ(mint_symbol(""), "\u2026");
  // Counts characters, not bytes: these six characters take eleven bytes, and cutting after four
  // bytes would show only two of the letters.
  EXPECT_EQ(mint_symbol("\u00e9\u00e9\u00e9\u00e9\u00e9x"),
            "\u00e9\u00e9\u00e9\u00e9\u2026\u00e9\u00e9\u00e9x");
}

// The paths that end before any network request.
class PortfolioCommandTest : public ::testing::Test {
 protected:
  // Must stay above home_: members are built in the order they are declared, and home_ takes its
  // value from this path.
  TempDir tmp_;
  // The "home" folder is named here but not created; a test that needs a file in it makes the
  // folder first.
  ScopedEnv home_{"KEELBOX_HOME", (tmp_.path() / "home").string()};
};

TEST_F(PortfolioCommandTest, AddTokenRefusesBeforeAnyRequest) {
  ScopedEnv unreachable("KEELBOX_RPC_BASE", "http://127.0.0.1:9/");
  // The network is judged before the address: "x" is no address, yet it gets the message about the
  // network.
  struct Case {
    const char* network;
    const char* address;
    const char* message;
  } cases[] = {
      {"nope", kUsdc, "unknown network 'nope'"},
      {"solana", kUsdc,
       "custom tokens are only for EVM networks (Solana tokens are detected automatically)"},
      {"solana-devnet", "x",
       "custom tokens are only for EVM networks (Solana tokens are detected automatically)"},
  };
  for (const auto& c : cases) {
    auto r = add_token(c.network, c.address);
    ASSERT_FALSE(r) << c.network;
    EXPECT_EQ(r.error().message(), c.message);
  }
  EXPECT_FALSE(add_token("base", "0x123"));  // the address parser's message
  // A refused add must not even create the settings file.
  EXPECT_FALSE(std::filesystem::exists(tmp_.path() / "home" / "settings.json"));
}

TEST_F(PortfolioCommandTest, RemoveTokenTakesOnlyThatEntryAndKeepsTheRest) {
  const auto file = tmp_.path() / "home" / "settings.json";
  std::filesystem::create_directories(file.parent_path());
  // Two entries share an address and two share a network, so a removal that compared only one of
  // the two would take too much.
  std::ofstream(file) << R"({"tokens": [
      {"network": "ethereum", "address": "0x00000000000000000000000000000000000000aa", "symbol": "AA", "decimals": 6},
      {"network": "base", "address": "0x00000000000000000000000000000000000000aa", "symbol": "AA", "decimals": 6},
      {"network": "ethereum", "address": "0x00000000000000000000000000000000000000bb", "symbol": "BB", "decimals": 18}],
    "auto_lock_minutes": 5, "theme": "paper"})";

  // Mixed-case input names the same contract.
  auto removed = remove_token("ethereum", "0x00000000000000000000000000000000000000AA");
  ASSERT_TRUE(removed) << removed.error().message();
  // The entry comes back as it was stored, with the lower-case address, not as it was typed.
  EXPECT_EQ(*removed,
            (TokenEntry{"ethereum", "0x00000000000000000000000000000000000000aa", "AA", 6}));
  const auto after = parse_settings(testing_support::slurp(file));
  ASSERT_TRUE(after);
  std::vector<std::string> left;
  // The network is part of the label because AA stands on two networks.
  for (const auto& t : after->tokens) left.push_back(t.network + " " + t.symbol);
  EXPECT_EQ(left, (std::vector<std::string>{"base AA", "ethereum BB"}));
  EXPECT_EQ(after->auto_lock_minutes, 5u);
  // Members the settings do not own are carried through the rewrite; the two owned ones are not
  // repeated among them.
  EXPECT_EQ(after->others, Json({{"theme", "paper"}}));

  // Every refusal leaves the file as it was.
  const auto before = testing_support::slurp(file);
  // The first row asks again for the entry just removed: a second removal is an error, not a
  // silent success. The 0xbb token exists, but on another network than the one asked for.
  struct Case {
    const char* network;
    const char* address;
    const char* message;
  } cases[] = {
      {"ethereum", "0x00000000000000000000000000000000000000aa",
       "no custom token at that address on Ethereum"},
      {"polygon", "0x00000000000000000000000000000000000000bb",
       "no custom token at that address on Polygon"},
      {"ethereum", kUsdc, "USDC is built in and cannot be removed"},
      {"solana", kUsdc,
       "custom tokens are only for EVM networks (Solana tokens are detected automatically)"},
      {"nope", kUsdc, "unknown network 'nope'"},
  };
  for (const auto& c : cases) {
    auto r = remove_token(c.network, c.address);
    ASSERT_FALSE(r) << c.network << " " << c.address;
    EXPECT_EQ(r.error().message(), c.message);
  }
  EXPECT_FALSE(remove_token("ethereum", "0xbb"));  // the address parser's message
  // Compared once after all the refusals, so a change made by any of them shows.
  EXPECT_EQ(testing_support::slurp(file), before);
}

TEST_F(PortfolioCommandTest, BalancesNeedAVaultAndAKnownNetwork) {
  // The home folder was never created, so there is no vault. The message goes on with a path that
  // differs on each run, hence the prefix check.
  auto r = get_balances("ethereum", 0);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message().starts_with("no wallet found at ")) << r.error().message();
}

}  // namespace
}  // namespace tollvane::portfolio
