// Unlock cost: derive_kek with the creation parameters against the bare
// libsodium Argon2id call it wraps, and the libargon2 path for the same
// costs. Prints the ratio derive_kek / crypto_pwhash, which must stay <= 1.1.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <cstdio>
#include <map>
#include <string>

#include "base/hex.hpp"
#include "mean_time_reporter.hpp"
#include "vault/argon2id.hpp"
#include "vault/key_wrap.hpp"

namespace {

using namespace tollvane;

// Fixed inputs, so that runs can be compared with each other.
constexpr std::string_view kPassword = "correct horse battery staple";
constexpr std::string_view kWalletId = "0123456789abcdef0123456789abcdef";
// 32 hex digits give the 16 bytes crypto_pwhash takes as its salt.
const std::string kSaltHex = "000102030405060708090a0b0c0d0e0f";

// The same cost constants as the bare call below; the ratio means something only while both sides
// use the same ones.
vault::KdfParams creation_params() {
  return {"argon2id", vault::kCreateMemoryKib, vault::kCreateTimeCost, vault::kCreateLanes,
          kSaltHex};
}

void BM_bare_crypto_pwhash(benchmark::State& state) {
  auto salt = from_hex(kSaltHex);
  unsigned char out[32];
  for (auto _ : state) {
    // libsodium wants the memory in bytes, hence KiB * 1024, widened to size_t first so the
    // product cannot overflow a narrower type. It has no parameter for lanes and works with one.
    if (crypto_pwhash(out, sizeof out, kPassword.data(), kPassword.size(), salt->data(),
                      vault::kCreateTimeCost, std::size_t{vault::kCreateMemoryKib} * 1024,
                      crypto_pwhash_ALG_ARGON2ID13) != 0) {
      state.SkipWithError("crypto_pwhash failed");
    }
    benchmark::DoNotOptimize(out);
  }
}

void BM_derive_kek(benchmark::State& state) {
  // Made before the loop, like the parameters, so that only the derivation is timed.
  Secret<32> stick;
  const auto params = creation_params();
  for (auto _ : state) {
    auto kek = vault::derive_kek(kPassword, params, stick, kWalletId);
    // Marks the run as failed and ends the loop, so an early error is not taken for a fast result.
    if (!kek) state.SkipWithError(kek.error().message().c_str());
    benchmark::DoNotOptimize(kek);
  }
}

// Gives the other backend the same password, salt and costs. Its time is printed for comparison
// and does not affect the exit code.
void BM_libargon2_same_costs(benchmark::State& state) {
  auto salt = from_hex(kSaltHex);
  for (auto _ : state) {
    auto out = vault::argon2id(
        kPassword, *salt, {vault::kCreateMemoryKib, vault::kCreateTimeCost, vault::kCreateLanes},
        vault::Argon2Backend::libargon2);
    benchmark::DoNotOptimize(out);
  }
}

// A fixed iteration count becomes part of the benchmark's name, as in
// "BM_derive_kek/iterations:10". main looks the results up by these names, so a changed count or
// function name must be changed there too.
BENCHMARK(BM_bare_crypto_pwhash)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_derive_kek)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_libargon2_same_costs)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  // sodium_init returns 0 the first time and 1 if it was already done; only a negative value is a
  // failure.
  if (sodium_init() < 0) return 1;
  benchmark::Initialize(&argc, argv);
  MeanTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto bare = reporter.seconds.find("BM_bare_crypto_pwhash/iterations:10");
  const auto ours = reporter.seconds.find("BM_derive_kek/iterations:10");
  const auto ref = reporter.seconds.find("BM_libargon2_same_costs/iterations:5");
  // A benchmark filter on the command line can leave out either side. There is then no ratio to
  // judge, and the run counts as a success.
  if (bare == reporter.seconds.end() || ours == reporter.seconds.end()) return 0;
  // Both are mean seconds per iteration: 105 ms against 100 ms gives 1.05 and passes, 120 ms gives
  // 1.2 and exits with 1.
  const double ratio = ours->second / bare->second;
  std::printf("\nderive_kek / crypto_pwhash = %.3f (must be <= 1.1): %s\n", ratio,
              ratio <= 1.1 ? "ok" : "TOO SLOW");
  if (ref != reporter.seconds.end()) {
    std::printf("libargon2 path, same costs: %.1f ms (%.2f x crypto_pwhash)\n", ref->second * 1e3,
                ref->second / bare->second);
  }
  return ratio <= 1.1 ? 0 : 1;
}
