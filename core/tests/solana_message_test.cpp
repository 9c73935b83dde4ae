// Messages compiled from instructions: the native transfer comes out byte for
// byte as the fixed layout, and a token send's keys are merged, ordered and
// indexed as the runtime reads them. tests/integration decodes the wallet's
// token transactions with @solana/web3.js as a second check.
#include <gtest/gtest.h>

#include <numeric>
#include <string>

#include "base/hex.hpp"
#include "solana/message.hpp"
#include "solana/program_address.hpp"
#include "solana/programs.hpp"
#include "solana/token_instructions.hpp"
#include "solana/transfer_message.hpp"

namespace tollvane::solana {
namespace {

keys::SolAddress counting_from(std::uint8_t first) {
  keys::SolAddress out;
  std::iota(out.begin(), out.end(), first);
  return out;
}

TEST(SolanaMessage, ANativeTransferCompilesToTheFixedLayout) {
  const auto from = counting_from(0x10);
  const auto to = counting_from(0x40);
  const auto blockhash = counting_from(0xa0);
  for (const std::uint64_t lamports :
       {std::uint64_t{0}, std::uint64_t{1'000'000'000}, UINT64_MAX}) {
    Instruction transfer{.program = program_key(kSystemProgram),
                         .accounts = {{.key = from, .signer = true, .writable = true},
                                      {.key = to, .signer = false, .writable = true}},
                         .data = {2, 0, 0, 0}};
    for (int i = 0; i < 8; ++i)
      transfer.data.push_back(static_cast<std::uint8_t>(lamports >> (8 * i)));
    const auto fixed = transfer_message(from, to, lamports, blockhash);
    EXPECT_EQ(to_hex(compile_message(from, {&transfer, 1}, blockhash)), to_hex(fixed)) << lamports;
  }
}

TEST(SolanaMessage, ATokenSendMergesKeysAndOrdersThemByRights) {
  const auto payer = counting_from(0x01);
  const auto recipient = counting_from(0x21);
  const auto mint = counting_from(0x41);
  const auto source = counting_from(0x61);
  const auto blockhash = counting_from(0x81);
  const auto& token = program_key(kTokenProgram);
  const auto destination = associated_token_address(recipient, mint, token);
  const Instruction instructions[] = {
      create_associated_account(payer, recipient, mint, token),
      transfer_checked(token, source, mint, destination, payer, 0x0102030405060708, 6),
  };
  const auto message = compile_message(payer, instructions, blockhash);

  // One signer (writable), no read-only signer, five read-only others.
  EXPECT_EQ(to_hex(std::span(message).first(4)), "01000508");
  const keys::SolAddress expected_keys[] = {payer,  destination,
                                            source, recipient,
                                            mint,   program_key(kSystemProgram),
                                            token,  program_key(kAssociatedTokenProgram)};
  for (std::size_t i = 0; i < std::size(expected_keys); ++i) {
    EXPECT_EQ(to_hex(std::span(message).subspan(4 + 32 * i, 32)), to_hex(expected_keys[i])) << i;
  }
  const std::size_t at = 4 + 32 * 8;
  EXPECT_EQ(to_hex(std::span(message).subspan(at, 32)), to_hex(blockhash));
  // Two instructions: the create (program 7, accounts payer, destination,
  // recipient, mint, system, token; data 1), then TransferChecked (program 6,
  // accounts source, mint, destination, payer; tag 12, amount, decimals).
  EXPECT_EQ(to_hex(std::span(message).subspan(at + 32)),
            "02"
            "07"
            "06"
            "000103040506"
            "01"
            "01"
            "06"
            "04"
            "02040100"
            "0a"
            "0c"
            "0807060504030201"
            "06");
}

TEST(SolanaMessage, TransferWithFeeAndLongLengthsAreEncodedAsTheProgramsRead) {
  const auto owner = counting_from(0x01);
  const auto with_fee = transfer_checked_with_fee(counting_from(0x21), counting_from(0x41),
                                                  counting_from(0x61), owner, 1000, 2, 7);
  EXPECT_EQ(with_fee.program, program_key(kToken2022Program));
  EXPECT_EQ(to_hex(with_fee.data),
            "1a01"
            "e803000000000000"
            "02"
            "0700000000000000");

  // Data of 200 bytes: compact-u16 0xc8 0x01.
  Instruction long_data{
      .program = counting_from(0x90), .accounts = {}, .data = std::vector<std::uint8_t>(200, 0xee)};
  const auto message = compile_message(owner, {&long_data, 1}, counting_from(0xa0));
  EXPECT_EQ(to_hex(std::span(message).subspan(4 + 64 + 32, 5)),
            "0101"
            "00"
            "c801");
  EXPECT_EQ(message.size(), 4 + 64 + 32 + 5 + 200);

  const std::array<std::uint8_t, 64> signature{};
  const auto wire = wire_transaction({&signature, 1}, message);
  EXPECT_EQ(wire.size(), 1 + 64 + message.size());
  EXPECT_EQ(wire[0], 1);
}

}  // namespace
}  // namespace tollvane::solana
