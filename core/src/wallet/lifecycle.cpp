/*
 * Carries out the wallet commands: create, import, unlock, lock, and adding or renaming accounts.
 * Each works on two things, the vault file on disk and the session in Inner. Changes to the file
 * run under the data directory lock, and a session is installed only after the phrase was opened
 * and every listed account matched it. Creating a wallet leaves it locked, so unlock has to
 * follow. Secrets are wiped as soon as the next step no longer needs them.
 */
#include "wallet/lifecycle.hpp"

#include <algorithm>

#include "base/clock.hpp"
#include "base/hex.hpp"
#include "base/unicode.hpp"
#include "keys/account.hpp"
#include "keys/bip39.hpp"
#include "keys/random.hpp"
#include "stick/key_file_store.hpp"
#include "storage/data_dir.hpp"
#include "storage/data_dir_lock.hpp"
#include "storage/vault_file.hpp"
#include "storage/verified_addresses.hpp"
#include "vault/imported_vault.hpp"
#include "vault/key_wrap.hpp"
#include "wallet/vault_change.hpp"

namespace tollvane::wallet {
namespace {

constexpr std::size_t kMinPasswordChars = 8;
// Indexes from 2^31 on are the hardened half of the BIP-32 range, so an account index has to stay
// below it. It is 64 bits wide to compare with an index that was not yet narrowed.
constexpr std::uint64_t kFirstHardened = std::uint64_t{1} << 31;

// Indexes count from 0 and names from 1, so index 2 becomes "Account 3".
std::string default_account_name(std::uint64_t index) {
  return "Account " + std::to_string(index + 1);
}

}  // namespace

Result<WalletStatus> get_status(Inner& inner) {
  WalletStatus status = wallet_status(inner);
  // A pending reason takes the place of the status as an error. Taking it marks it reported, so
  // the next call returns the status again.
  if (auto why = inner.unreported_session_end(/*take=*/true)) return fail(std::move(*why));
  return status;
}

Result<WalletStatus> create_wallet(Inner& inner, SecureString phrase, SecureString password,
                                   std::string_view mount, bool recover) {
  // Counts Unicode scalar values, not bytes: "päßwörd" has 7 and is refused, although it takes 10
  // bytes in UTF-8.
  if (count_scalar_values(password.view()) < kMinPasswordChars) {
    return fail("password must be at least " + std::to_string(kMinPasswordChars) + " characters");
  }
  auto canonical = keys::normalize_phrase(phrase.view());
  phrase.wipe();
  if (!canonical) return fail(std::move(canonical).error());
  // This early check spares the user the key derivation; the one under the data directory lock
  // decides.
  if (!recover && storage::vault_exists()) {
    return fail("a wallet already exists on this computer (use recover to replace it)");
  }
  // Taken before the slow key derivation, during which the stick may be pulled.
  const auto stick_at_start = stick::mount_identity(std::filesystem::path(mount));

  // A fresh id, stick secret and salt are drawn even when recovering the same phrase, so a key
  // file from the earlier wallet does not open the new vault.
  const std::string wallet_id = to_hex(keys::random_bytes(16));
  const Secret<32> stick_secret = keys::random_secret<32>();
  const vault::KdfParams kdf{"argon2id", vault::kCreateMemoryKib, vault::kCreateTimeCost,
                             vault::kCreateLanes, to_hex(keys::random_bytes(16))};

  auto kek = vault::derive_kek(password.view(), kdf, stick_secret, wallet_id);
  password.wipe();
  if (!kek) return fail(std::move(kek).error());
  auto sealed = vault::seal_secret(std::move(*kek), wallet_id, canonical->view());
  if (!sealed) return fail(std::move(sealed).error());
  auto seed = keys::phrase_to_seed(canonical->view());
  canonical->wipe();
  if (!seed) return fail(std::move(seed).error());
  auto first = keys::derive_account(seed->span(), 0, "Account 1");
  if (!first) return fail(std::move(first).error());
  // Copied now because the account itself is moved into the vault record below.
  const AccountAddresses derived = addresses_of(*first);

  const vault::VaultFile vault{
      .version = 1,
      .wallet_id = wallet_id,
      .kdf = kdf,
      .nonce = std::move(sealed->nonce),
      .ciphertext = std::move(sealed->ciphertext),
      .accounts = {std::move(*first)},
      .created_at = unix_seconds_now(),
  };

  // The stick is written before the computer's vault: if it fails, the existing vault file is
  // still untouched. The other order could leave a vault whose key is on no stick.
  if (auto written = stick::write_key_file(mount, wallet_id, stick_secret, stick_at_start);
      !written) {
    return fail(std::move(written).error());
  }
  auto saved = storage::with_data_dir_lock([&]() -> Result<void> {
    // Asked again under the lock: another program may have made one meanwhile.
    if (storage::vault_exists()) {
      if (!recover)
        return fail("a wallet already exists on this computer (use recover to replace it)");
      // A failed backup stops here, before save_vault replaces the old wallet's file.
      if (auto backed_up = storage::backup_vault(); !backed_up) {
        return fail(std::move(backed_up).error());
      }
    }
    if (auto written = storage::save_vault(vault); !written) return written;
    // Derived from the phrase just now: these addresses are the wallet's own.
    (void)storage::remember_verified(vault, seed->span());
    return {};
  });
  // Wiped before the result is looked at, so a failed save clears the seed too.
  seed->wipe();
  if (!saved) return fail(std::move(saved).error());
  inner.remember_derived(wallet_id, {derived});

  (void)inner.take_session();
  (void)inner.take_pending();
  return wallet_status(inner);
}

Result<WalletStatus> import_vault(Inner& inner, std::string_view json) {
  if (storage::vault_exists()) return fail("a wallet already exists on this computer");
  auto vault = vault::check_imported_vault(json);
  if (!vault) return fail(std::move(vault).error());
  // Without the paired key the imported file could not be unlocked, so the import is refused
  // before anything is saved.
  if (!stick::paired_stick_present(vault->wallet_id)) {
    return fail(
        "No plugged-in stick holds the key for this wallet. Plug in the stick you paired with it.");
  }
  auto saved = storage::with_data_dir_lock([&]() -> Result<void> {
    if (storage::vault_exists()) return fail("a wallet already exists on this computer");
    return storage::save_vault(*vault);
  });
  if (!saved) return fail(std::move(saved).error());
  (void)inner.take_session();
  return wallet_status(inner);
}

// Nothing in Inner changes until the very end, so a wrong password or a failed check leaves an
// already open session as it was.
Result<WalletStatus> unlock(Inner& inner, SecureString password) {
  auto vault = storage::load_vault();
  if (!vault) return fail(std::move(vault).error());
  auto stick = stick::find_paired_stick(vault->wallet_id);
  if (!stick) {
    return fail("Paired USB not found. Plug in the USB you paired with this wallet.");
  }
  // Argon2id's own limits come first; the tighter bounds, still before any
  // work, keep a hostile file from holding the workers for days or taking the
  // machine's memory.
  if (auto ok = vault::check_kdf(password.view(), vault->kdf); !ok) {
    return fail(std::move(ok).error());
  }
  if (!vault::kdf_costs_in_range(vault->kdf)) {
    return fail("corrupt vault: Argon2id parameters out of range");
  }

  auto kek = vault::derive_kek(password.view(), vault->kdf, stick->secret, vault->wallet_id);
  password.wipe();
  // The fingerprint must be taken before the secret is wiped on the next line. Both come before
  // the check of kek, so a failed derivation leaves neither the password nor the stick secret
  // behind.
  auto fingerprint = stick::StickFingerprint::of(stick->secret);
  stick->secret.wipe();
  if (!kek) return fail(std::move(kek).error());
  auto phrase =
      vault::open_secret(std::move(*kek), vault->wallet_id, vault->nonce, vault->ciphertext);
  if (!phrase) return fail(std::move(phrase).error());
  auto seed = keys::phrase_to_seed(phrase->view());
  phrase->wipe();
  if (!seed) return fail(std::move(seed).error());

  // Every address the wallet shows must be the phrase's own: an edited or
  // swapped file could otherwise show someone else's on the Receive tab. The
  // first account's EVM address keeps its own message.
  std::vector<AccountAddresses> derived_accounts;
  for (const auto& account : vault->accounts) {
    auto derived = keys::derive_account(seed->span(), account.index, {});
    if (!derived) return fail(std::move(derived).error());
    // The first account is told by its place in the list, not by its index. If only its sol
    // address differs, the next check reports it.
    if (&account == &vault->accounts.front() && derived->evm != account.evm) {
      return fail("vault integrity check failed (addresses don't match)");
    }
    if (derived->evm != account.evm || derived->sol != account.sol) {
      return fail("vault.json does not match the recovery phrase (account " +
                  std::to_string(account.index) + "): the file was changed");
    }
    derived_accounts.push_back(addresses_of(*derived));
  }
  // The record is written only when it does not vouch for this list yet. A failure to write it
  // does not stop the unlock.
  if (!storage::vouched_for(*vault, seed->span())) {
    (void)storage::remember_verified(*vault, seed->span());
  }

  // Takes a copy of the list, so it has to come before the line that moves the list into the
  // session.
  inner.remember_derived(vault->wallet_id, derived_accounts);
  inner.install_session(Session{vault->wallet_id, LockedSecret<64>(seed->span()),
                                std::move(fingerprint), std::move(derived_accounts)});
  inner.forget_session_end();
  return wallet_status(inner);
}

WalletStatus lock(Inner& inner) {
  (void)end_session(inner);
  return wallet_status(inner);
}

// Drops the session and any prepared send together, since a send must not outlast the session it
// was made in. The result speaks of the session alone: a dropped send without a session gives
// false.
bool end_session(Inner& inner) {
  const bool had_session = inner.take_session().has_value();
  (void)inner.take_pending();
  return had_session;
}

Result<WalletStatus> add_account(Inner& inner, std::string_view name) {
  // A list that changed under the session is not extended but reported.
  if (auto unchanged = vault_unchanged(inner); !unchanged)
    return fail(std::move(unchanged).error());
  // Carries the new list out of the session lock, so that remember_derived takes its own lock
  // after that one is released.
  std::optional<std::pair<std::string, std::vector<AccountAddresses>>> grown;
  // The session lock is held across the read, the derivation and the write, so
  // an unlock finishing meanwhile waits and two additions never pick one index.
  auto added = inner.with_session([&](std::optional<Session>& session) -> Result<void> {
    if (!session) return fail("Unlock the wallet first");
    return storage::with_data_dir_lock([&]() -> Result<void> {
      auto vault = storage::load_vault();
      if (!vault) return fail(std::move(vault).error());
      if (session->wallet_id != vault->wallet_id)
        return fail("session belongs to a different wallet");

      std::uint64_t index = 0;
      // Takes one more than the highest index, so gaps are not filled: 0, 1 and 5 give 6, and an
      // empty list gives 0. The sum is 64 bits wide, so 4294967295 gives 4294967296 and is refused
      // below instead of wrapping to 0.
      for (const auto& a : vault->accounts) index = std::max<std::uint64_t>(index, a.index + 1ull);
      if (index >= kFirstHardened) {
        return fail(Error("account index " + std::to_string(index) + " is not below 2^31")
                        .context("bad path"));
      }
      const std::string_view trimmed = trim_white_space(name);
      auto account = keys::derive_account(
          session->seed.span(), static_cast<std::uint32_t>(index),
          trimmed.empty() ? default_account_name(index) : std::string(trimmed));
      if (!account) return fail(std::move(account).error());
      const AccountAddresses addresses = addresses_of(*account);
      vault->accounts.push_back(std::move(*account));
      // The session's list grows only after the file was saved. In the other order a failed save
      // would leave the session expecting an account the file does not list.
      if (auto saved = storage::save_vault(*vault); !saved) return saved;
      session->accounts.push_back(addresses);
      grown.emplace(session->wallet_id, session->accounts);
      // Derived from the session's seed: the new list is vouched for as it stands.
      (void)storage::remember_verified(*vault, session->seed.span());
      return {};
    });
  });
  if (!added) return fail(std::move(added).error());
  if (grown) inner.remember_derived(std::move(grown->first), std::move(grown->second));
  return wallet_status(inner);
}

// Needs no session, as names are not derived from the seed. The address lists kept for comparison
// leave the name out, so a rename does not make them differ from the file.
Result<WalletStatus> rename_account(Inner& inner, std::uint32_t index, std::string_view name) {
  auto renamed = storage::with_data_dir_lock([&]() -> Result<void> {
    auto vault = storage::load_vault();
    if (!vault) return fail(std::move(vault).error());
    auto account = std::find_if(vault->accounts.begin(), vault->accounts.end(),
                                [&](const keys::AccountMeta& a) { return a.index == index; });
    if (account == vault->accounts.end()) return fail("no such account");
    account->name = std::string(trim_white_space(name));
    return storage::save_vault(*vault);
  });
  if (!renamed) return fail(std::move(renamed).error());
  return wallet_status(inner);
}

void cancel_send(Inner& inner) {
  (void)inner.take_pending();
}

}  // namespace tollvane::wallet
