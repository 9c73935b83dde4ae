#include "wallet/stick_watcher.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <thread>

#include "base/stack_wipe.hpp"
#include "platform/mount_events.hpp"
#include "stick/key_file_store.hpp"
#include "storage/vault_file.hpp"
#include "wallet/stick_presence.hpp"
#include "wallet/vault_change.hpp"

namespace tollvane::wallet {
namespace {

// The backstop: a round at least this often, whatever the events say.
constexpr std::chrono::seconds kRoundInterval{1};
// "off" leaves only the backstop, to compare against or to rule the events out.
constexpr const char* kEventsVariable = "KEELBOX_STICK_EVENTS";

platform::MountEventSources event_sources() {
  const char* value = std::getenv(kEventsVariable);
  const bool on = value == nullptr || std::string_view(value) != "off";
  return {.mount_table = on, .block_devices = on};
}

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
  // Whoever ended the session for a changed vault, this round tells the window.
  (void)end_session_if_vault_changed(inner, *vault);
  const bool vault_changed = inner.take_unannounced_session_end();
  const auto sticks = stick::find_paired_sticks(vault->wallet_id);
  const bool present = counted_stick_present(inner, vault->wallet_id, sticks);
  const bool changed = inner.store_stick_present(present) || vault_changed;
  if (present) return changed && emit_quietly(emit);

  const bool had_session = inner.take_session().has_value();
  (void)inner.take_pending();
  return (changed || had_session) && emit_quietly(emit);
}

void start_stick_watcher(std::shared_ptr<Inner> inner, EmitWalletState emit) {
  const platform::MountEventSources sources = event_sources();
  try {
    std::thread([inner = std::move(inner), emit = std::move(emit), sources] {
      platform::MountEvents events(sources);
      for (;;) {
        events.wait(kRoundInterval);
        stick_watcher_round(*inner, emit);
        wipe_stack_below();  // the round read the stick secret and hashed it
      }
    }).detach();
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "tollvane: cannot start the stick watcher: %s\n", e.what());
    std::abort();
  }
}

}  // namespace tollvane::wallet
