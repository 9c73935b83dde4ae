/*
 * Builds lamport transfers from fixed inputs and checks them at three stages: the unsigned message
 * at fixed byte offsets, the signed transaction, and the base64 text sent to the node. A
 * transaction is a count byte, a 64-byte signature and the 150-byte message, 215 bytes in all. One
 * table of amounts, from zero to UINT64_MAX, drives the layout, signature and peer checks. The
 * signed tests share a fixture whose key pair must be derived before a message is built or signed.
 * The last test hands the same base64 to a Node script and is skipped when that package is not
 * installed.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdio>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "base/hex.hpp"
#include "keys/base58.hpp"
#include "keys/bip39.hpp"
#include "keys/ed25519.hpp"
#include "keys/slip10.hpp"
#include "solana/requests.hpp"
#include "solana/transfer_message.hpp"
#include "support/vectors.hpp"

namespace tollvane::solana {
namespace {

using testing_support::kAbandonPhrase;
using testing_support::kAbandonSol0;

// Every byte differs, so a key written at the wrong offset or reversed shows.
std::array<std::uint8_t, 32> counting_from(std::uint8_t first) {
  // The array starts out uninitialized and iota fills all 32 bytes. The starts used here, 0x10,
  // 0x40 and 0xa0, give ranges that do not overlap, so swapped keys show as well.
  std::array<std::uint8_t, 32> out;
  std::iota(out.begin(), out.end(), first);
  return out;
}

// from + size must stay within the bytes, since subspan does not check its bounds.
std::string hex_at(std::span<const std::uint8_t> bytes, std::size_t from, std::size_t size) {
  return to_hex(bytes.subspan(from, size));
}

// Takes the text out of the real request, so the peer decodes exactly what would be sent to the
// node.
std::string base64_of(std::span<const std::uint8_t> bytes) {
  return requests::send_transaction(bytes).params.at(0).get<std::string>();
}

// The data is the instruction number 2 in four bytes, then the amount in eight, both low byte
// first. 1'000'000'000 is 0x3b9aca00, hence 00ca9a3b.
const struct {
  std::uint64_t lamports;
  const char* data;  // the instruction's 12 data bytes
} kLamportCases[] = {
    {0, "020000000000000000000000"},
    {1, "020000000100000000000000"},
    {1'000'000'000, "0200000000ca9a3b00000000"},
    {UINT64_MAX, "02000000ffffffffffffffff"},
};

TEST(SolanaTransferMessage, LaysOutKeysBlockhashAndTransferData) {
  const auto from = counting_from(0x10);
  const auto to = counting_from(0x40);
  const auto blockhash = counting_from(0xa0);
  for (const auto& c : kLamportCases) {
    const TransferMessage m = transfer_message(from, to, c.lamports, blockhash);
    // One required signature, no read-only signer, one read-only account that does not sign, then
    // the count of three keys.
    EXPECT_EQ(hex_at(m, 0, 4), "01000103") << c.lamports;
    EXPECT_EQ(hex_at(m, 4, 32), to_hex(from)) << c.lamports;
    EXPECT_EQ(hex_at(m, 36, 32), to_hex(to)) << c.lamports;
    // The third key is the System Program, whose id is 32 zero bytes. It is the read-only account
    // counted in the header.
    EXPECT_EQ(hex_at(m, 68, 32), std::string(64, '0')) << c.lamports;
    EXPECT_EQ(hex_at(m, 100, 32), to_hex(blockhash)) << c.lamports;
    // One instruction: program at key 2, two accounts, which are key 0 (sender) and key 1
    // (recipient), then 0x0c for 12 data bytes. Those start at 138 and end the message at 150.
    EXPECT_EQ(hex_at(m, 132, 6), "01020200010c") << c.lamports;
    EXPECT_EQ(hex_at(m, 138, 12), c.data) << c.lamports;
  }
}

// The sender's real key pair, as send_solana derives it.
class SolanaSignedTransfer : public ::testing::Test {
 protected:
  // A failed assertion here keeps the test body from running, so no test signs with an empty or
  // wrong key pair. Comparing the address first separates a derivation fault from a transaction
  // fault.
  void SetUp() override {
    auto seed = keys::phrase_to_seed(kAbandonPhrase);
    ASSERT_TRUE(seed);
    keypair_ = keys::derive_sol_keypair(seed->span(), 0);
    ASSERT_EQ(keys::to_base58(keypair_.public_key), kAbandonSol0);
  }

  // The same message is signed and embedded. Passing two different ones would give a transaction
  // whose signature does not verify.
  TransferTransaction signed_transfer(const TransferMessage& message) const {
    return transfer_transaction(keys::ed25519_sign(keypair_.secret, message), message);
  }

  TransferMessage message_of(std::uint64_t lamports) const {
    return transfer_message(keypair_.public_key, recipient_, lamports, blockhash_);
  }

  // Filled by SetUp; both helpers above read it.
  keys::SolKeypair keypair_;
  const keys::SolAddress recipient_ = counting_from(0x40);
  const Blockhash blockhash_ = counting_from(0xa0);
};

TEST_F(SolanaSignedTransfer, OneSignatureThatVerifiesOverTheMessage) {
  for (const auto& c : kLamportCases) {
    const TransferMessage message = message_of(c.lamports);
    const TransferTransaction tx = signed_transfer(message);
    // 1 + 64 + 150 bytes. The message is read from offset 65 to the end below.
    ASSERT_EQ(tx.size(), 215u);
    EXPECT_EQ(tx[0], 1) << c.lamports;
    EXPECT_EQ(hex_at(tx, 65, 150), to_hex(message)) << c.lamports;
    // The signature starts after the count byte. It must cover the message alone, without the
    // count or the signature itself.
    EXPECT_EQ(crypto_sign_verify_detached(&tx[1], message.data(), message.size(),
                                          keypair_.public_key.data()),
              0)
        << c.lamports;
  }
}

TEST_F(SolanaSignedTransfer, GoesOutAsPaddedBase64WithPreflightOnConfirmed) {
  const TransferTransaction tx = signed_transfer(message_of(1));
  const auto call = requests::send_transaction(tx);
  EXPECT_EQ(call.method, "sendTransaction");
  ASSERT_EQ(call.params.size(), 2u);
  EXPECT_EQ(call.params[1].dump(), R"({"encoding":"base64","preflightCommitment":"confirmed"})");

  const std::string text = call.params[0].get<std::string>();
  EXPECT_EQ(text.size(), 288u);  // 215 bytes: 72 groups of 4, the last with one '='
  EXPECT_TRUE(text.ends_with("=") && !text.ends_with("=="));
  // The spare byte lets a text that decodes one byte too long show up in the comparison instead of
  // failing for lack of room. With no end pointer given, libsodium also fails if any text is left
  // over.
  std::vector<std::uint8_t> decoded(tx.size() + 1);
  std::size_t size = 0;
  ASSERT_EQ(sodium_base642bin(decoded.data(), decoded.size(), text.data(), text.size(), nullptr,
                              &size, nullptr, sodium_base64_VARIANT_ORIGINAL),
            0);
  decoded.resize(size);
  EXPECT_EQ(to_hex(decoded), to_hex(tx));
}

// Runs `command` and returns its standard output, or nullopt when it fails.
std::optional<std::string> output_of(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  char buffer[4096];
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  // The pipe is read to its end first, so the child cannot block on a full pipe while pclose waits
  // for it. Any status but zero, a signal included, discards the output.
  return ::pclose(pipe) == 0 ? std::optional(out) : std::nullopt;
}

// @solana/web3.js decodes our bytes to the same transfer and writes them back
// unchanged.
TEST_F(SolanaSignedTransfer, Web3DecodesTheSameTransfer) {
  const std::string peers = TOLLVANE_SOURCE_DIR "/tests/peers";
  if (!std::filesystem::exists(peers + "/node_modules/@solana/web3.js/package.json")) {
    GTEST_SKIP() << "run scripts/install-test-peers.sh for the @solana/web3.js cross-check";
  }
  std::vector<std::pair<std::uint64_t, TransferTransaction>> sent;
  // The quotes keep a path with spaces in one piece. The base64 arguments need none, as letters,
  // digits, +, / and = are plain to the shell there.
  std::string command = "node '" + peers + "/parse_solana_tx.mjs'";
  for (const auto& c : kLamportCases) {
    sent.emplace_back(c.lamports, signed_transfer(message_of(c.lamports)));
    command += " " + base64_of(sent.back().second);
  }
  const auto out = output_of(command);
  ASSERT_TRUE(out) << command;

  // The script prints one line of JSON per argument in the same order, so the output is walked in
  // step with the transactions sent.
  std::size_t line_start = 0;
  for (const auto& [lamports, tx] : sent) {
    const std::size_t line_end = out->find('\n', line_start);
    ASSERT_NE(line_end, std::string::npos) << *out;
    const Json parsed = Json::parse(out->substr(line_start, line_end - line_start));
    line_start = line_end + 1;

    // Bytes 1 to 64 are the signature, which the peer reports in base58.
    const std::string signature = keys::to_base58(std::span(tx).subspan(1, 64));
    EXPECT_EQ(parsed["feePayer"], kAbandonSol0) << lamports;
    EXPECT_EQ(parsed["recentBlockhash"], keys::to_base58(blockhash_)) << lamports;
    EXPECT_EQ(parsed["signatures"], Json::array({signature})) << lamports;
    EXPECT_EQ(parsed["signaturesValid"], true) << lamports;
    EXPECT_EQ(parsed["reserialized"], base64_of(tx)) << lamports;
    // The amount is compared as decimal text, because UINT64_MAX is beyond what a JavaScript
    // number holds exactly.
    const Json transfer = {{"programId", "11111111111111111111111111111111"},
                           {"type", "Transfer"},
                           {"fromPubkey", kAbandonSol0},
                           {"toPubkey", keys::to_base58(recipient_)},
                           {"lamports", std::to_string(lamports)}};
    EXPECT_EQ(parsed["instructions"], Json::array({transfer})) << lamports;
  }
}

}  // namespace
}  // namespace tollvane::solana
