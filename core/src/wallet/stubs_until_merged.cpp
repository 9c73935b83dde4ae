// Placeholder bodies so the front ends link while the lifecycle is written.
#include "wallet/lifecycle.hpp"
#include "wallet/stick_watcher.hpp"

namespace tollvane::wallet {
nlohmann::ordered_json to_json(const WalletStatus&) { return nlohmann::ordered_json::object(); }
// The default status reads as no vault, locked and no stick, and get_status and lock pass it on.
WalletStatus wallet_status(Inner&) { return {}; }
WalletStatus get_status(Inner& inner) { return wallet_status(inner); }
Result<WalletStatus> create_wallet(Inner&, SecureString, SecureString, std::string_view, bool) {
  return fail("not available yet");
}
Result<WalletStatus> import_vault(Inner&, std::string_view) { return fail("not available yet"); }
Result<WalletStatus> unlock(Inner&, SecureString) { return fail("not available yet"); }
WalletStatus lock(Inner& inner) { return wallet_status(inner); }
Result<WalletStatus> add_account(Inner&, std::string_view) { return fail("not available yet"); }
Result<WalletStatus> rename_account(Inner&, std::uint32_t, std::string_view) {
  return fail("not available yet");
}
// Takes the prepared send and discards it; with none stored this does nothing.
void cancel_send(Inner& inner) { (void)inner.take_pending(); }
// False tells the caller that nothing was emitted.
bool stick_watcher_round(Inner&, const EmitWalletState&) { return false; }
// Starts no thread and does not call `emit`; both arguments are released on return.
void start_stick_watcher(std::shared_ptr<Inner>, EmitWalletState) {}
}  // namespace tollvane::wallet
