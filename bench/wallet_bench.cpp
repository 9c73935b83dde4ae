// Costs of the headless wallet on a throw-away computer and stick: one stick
// watcher round, get_status, list_volumes, and the whole unlock against the
// bare libsodium Argon2id call it is built on (must stay <= 1.15).
#include <benchmark/benchmark.h>
#include <sodium.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "mean_time_reporter.hpp"
#include "stick/volumes.hpp"
#include "vault/records.hpp"
#include "wallet/lifecycle.hpp"
#include "wallet/stick_watcher.hpp"

namespace {

using namespace tollvane;
namespace fs = std::filesystem;

// The well-known BIP-39 test phrase, "abandon" eleven times and then "about", valid as a mnemonic
// and open to everyone.
constexpr std::string_view kPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
    "about";
constexpr std::string_view kPassword = "correct horse battery staple";

// Built on the first call, which is in main after the environment variables are set. The
// benchmarks then all work on the one wallet that main created.
wallet::Inner& shared_inner() {
  static wallet::Inner inner;
  return inner;
}

void BM_watcher_round(benchmark::State& state) {
  for (auto _ : state) {
    // The empty callback leaves just the cost of the round itself.
    benchmark::DoNotOptimize(wallet::stick_watcher_round(shared_inner(), [] {}));
  }
}

void BM_get_status(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(wallet::get_status(shared_inner()));
}

void BM_list_volumes(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(stick::list_volumes());
}

void BM_bare_crypto_pwhash(benchmark::State& state) {
  // The remaining salt bytes are zero. The salt's value does not matter here, as the work of
  // Argon2id is set by its time and memory costs.
  unsigned char salt[crypto_pwhash_SALTBYTES] = {1, 2, 3};
  unsigned char out[32];
  for (auto _ : state) {
    // The same costs as in the creation constants, with the memory turned from KiB into the bytes
    // libsodium expects.
    if (crypto_pwhash(out, sizeof out, kPassword.data(), kPassword.size(), salt,
                      vault::kCreateTimeCost, std::size_t{vault::kCreateMemoryKib} * 1024,
                      crypto_pwhash_ALG_ARGON2ID13) != 0) {
      state.SkipWithError("crypto_pwhash failed");
    }
    benchmark::DoNotOptimize(out);
  }
}

void BM_unlock(benchmark::State& state) {
  for (auto _ : state) {
    // The password is copied into a new SecureString for each call, which is part of the measured
    // time. Nothing locks the wallet between iterations.
    auto status = wallet::unlock(shared_inner(), SecureString(kPassword));
    if (!status) state.SkipWithError(status.error().message().c_str());
  }
}

// These three have no fixed count: the library repeats them until the timing is steady. The two
// below are slow and get ten iterations, which also puts "/iterations:10" into the names main
// looks for.
BENCHMARK(BM_watcher_round)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_get_status)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_list_volumes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_bare_crypto_pwhash)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_unlock)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  if (sodium_init() < 0) return 1;
  // mkdtemp writes the final name over the X's, so this must be a writable array and not a pointer
  // to a literal.
  char pattern[] = "/tmp/tollvane-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const fs::path root = pattern;
  fs::create_directories(root / "stick");
  // Both must be set before the first use of the wallet, so that its files land in the temporary
  // directory and not in the user's own. The 1 replaces a value already in the environment.
  setenv("KEELBOX_HOME", (root / "home").c_str(), 1);
  setenv("KEELBOX_TEST_MOUNT", (root / "stick").c_str(), 1);
  // The status and unlock benchmarks need an existing wallet, so it is made before any of them run
  // and outside their timing.
  auto created = wallet::create_wallet(shared_inner(), SecureString(kPhrase),
                                       SecureString(kPassword), (root / "stick").string(), false);
  if (!created) {
    std::fprintf(stderr, "cannot create the bench wallet: %s\n", created.error().message().c_str());
    return 1;
  }

  benchmark::Initialize(&argc, argv);
  MeanTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Done before the results are judged, because each path below returns.
  fs::remove_all(root);

  const auto bare = reporter.seconds.find("BM_bare_crypto_pwhash/iterations:10");
  const auto unlock = reporter.seconds.find("BM_unlock/iterations:10");
  // With either side filtered out on the command line there is no ratio, and the run succeeds.
  if (bare == reporter.seconds.end() || unlock == reporter.seconds.end()) return 0;
  // For example, 110 ms against 100 ms is 1.10 and passes; 120 ms is 1.20 and exits with 1. The
  // room above 1 is for what unlock does besides the key derivation.
  const double ratio = unlock->second / bare->second;
  std::printf("\nunlock / crypto_pwhash = %.3f (must be <= 1.15): %s\n", ratio,
              ratio <= 1.15 ? "ok" : "TOO SLOW");
  return ratio <= 1.15 ? 0 : 1;
}
