// A console look at the wallet core while the desktop window is being built:
// draws a fresh phrase, derives two accounts, seals the phrase with the real
// Argon2id costs under a throw-away password and stick secret, and opens it
// again. Nothing is written anywhere and no secret is printed.
#include <chrono>
#include <cstdio>
#include <string>

#include "base/hex.hpp"
#include "keys/account.hpp"
#include "keys/bip39.hpp"
#include "keys/random.hpp"
#include "platform/no_core_dumps.hpp"
#include "vault/key_wrap.hpp"
#include "vault/records.hpp"

namespace {

using namespace tollvane;
using Clock = std::chrono::steady_clock;

// The steady clock never runs backwards, so a change of system time during the run cannot give a
// negative duration.
double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Returns 1 so that main can print an error and end with a failing exit status in one statement.
int report(const Error& e) {
  std::fprintf(stderr, "tollvane-preview: %s\n", e.message().c_str());
  return 1;
}

}  // namespace

int main() {
  // A failure here is printed but does not stop the run, since the value report returns is
  // dropped.
  if (auto guarded = platform::forbid_core_dumps(); !guarded) report(guarded.error());
  std::puts("Tollvane " TOLLVANE_VERSION " (core preview: the desktop window is not built yet)\n");

  auto phrase = keys::generate_phrase(12);
  if (!phrase) return report(phrase.error());
  std::puts("Drew a fresh 12-word recovery phrase (not shown; it is discarded at exit).");

  auto start = Clock::now();
  auto seed = keys::phrase_to_seed(phrase->view());
  if (!seed) return report(seed.error());
  std::printf("Seed computed in %.1f ms. Accounts:\n", ms_since(start));
  // Derivation counts from 0 and the label from 1, so index 0 becomes "Account 1".
  for (std::uint32_t index = 0; index < 2; ++index) {
    auto account =
        keys::derive_account(seed->span(), index, "Account " + std::to_string(index + 1));
    if (!account) return report(account.error());
    std::printf("  %-10s EVM %s\n             Solana %s\n", account->name.c_str(),
                account->evm.c_str(), account->sol.c_str());
  }

  // Sixteen random bytes give 32 hex digits. The id, kdf and stick are reused unchanged below, so
  // that the second derivation can arrive at the same key.
  const std::string wallet_id = to_hex(keys::random_bytes(16));
  const vault::KdfParams kdf{"argon2id", vault::kCreateMemoryKib, vault::kCreateTimeCost,
                             vault::kCreateLanes, to_hex(keys::random_bytes(16))};
  const auto stick = keys::random_secret<32>();
  const std::string_view password = "preview password";

  start = Clock::now();
  auto kek = vault::derive_kek(password, kdf, stick, wallet_id);
  if (!kek) return report(kek.error());
  // Taken before sealing, so the printed figure covers key derivation alone.
  const double kdf_ms = ms_since(start);
  // The key is moved into the call, so opening has to derive it afresh.
  auto sealed = vault::seal_secret(std::move(*kek), wallet_id, phrase->view());
  if (!sealed) return report(sealed.error());
  std::printf("\nSealed the phrase under Argon2id (%u MiB, %u passes) + a stick secret: %.0f ms.\n",
              kdf.m_kib / 1024, kdf.t, kdf_ms);

  // Unlike the figure above, this one covers derivation and opening together.
  start = Clock::now();
  auto reopen_kek = vault::derive_kek(password, kdf, stick, wallet_id);
  if (!reopen_kek) return report(reopen_kek.error());
  auto opened =
      vault::open_secret(std::move(*reopen_kek), wallet_id, sealed->nonce, sealed->ciphertext);
  if (!opened) return report(opened.error());
  std::printf("Opened it again in %.0f ms: %s.\n", ms_since(start),
              *opened == phrase->view() ? "the phrase matches" : "MISMATCH");

  // Only the password differs from the run above, so a refusal can be put down to it. An error
  // from the derivation ends the program; the refusal is looked for in the opening step.
  auto wrong_kek = vault::derive_kek("wrong password", kdf, stick, wallet_id);
  if (!wrong_kek) return report(wrong_kek.error());
  auto refused =
      vault::open_secret(std::move(*wrong_kek), wallet_id, sealed->nonce, sealed->ciphertext);
  std::printf("With a wrong password: %s.\n",
              refused ? "OPENED (fault)" : refused.error().message().c_str());
  // Exit status 0 needs both a matching phrase and a refused wrong password. A mismatch printed
  // earlier does not end the run there, but it is counted here.
  return *opened == phrase->view() && !refused ? 0 : 1;
}
