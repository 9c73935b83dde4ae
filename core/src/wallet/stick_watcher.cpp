#include "wallet/stick_watcher.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "stick/key_file_store.hpp"
#include "storage/vault_file.hpp"
#include "wallet/stick_presence.hpp"

namespace tollvane::wallet {
namespace {

bool emit_quietly(const EmitWalletState& emit) {
  try {
    if (emit) emit();
  } catch (...) {
    // A failed delivery is dropped; the next change emits again.
  }
  return true;
}

}  // namespace

bool stick_watcher_round(Inner& inner, const EmitWalletState& emit) {
  auto vault = storage::load_vault();
  if (!vault) return false;
  const auto sticks = stick::find_paired_sticks(vault->wallet_id);
  const bool present = counted_stick_present(inner, vault->wallet_id, sticks);
  const bool changed = inner.store_stick_present(present);
  if (present) return changed && emit_quietly(emit);

  const bool had_session = inner.take_session().has_value();
  (void)inner.take_pending();
  return (changed || had_session) && emit_quietly(emit);
}

void start_stick_watcher(std::shared_ptr<Inner> inner, EmitWalletState emit) {
  try {
    std::thread([inner = std::move(inner), emit = std::move(emit)] {
      for (;;) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        stick_watcher_round(*inner, emit);
      }
    }).detach();
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "tollvane: cannot start the stick watcher: %s\n", e.what());
    std::abort();
  }
}

}  // namespace tollvane::wallet
