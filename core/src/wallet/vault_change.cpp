#include "wallet/vault_change.hpp"

#include <algorithm>
#include <span>
#include <utility>
#include <vector>

#include "keys/account.hpp"
#include "storage/vault_file.hpp"

namespace tollvane::wallet {
namespace {

std::string changed_message(std::uint32_t index) {
  return "vault.json changed while the wallet was unlocked (account " + std::to_string(index) + ")";
}

// The index of the first listed account that is not the session's own, else
// that of the first session account the list lost. An index the session has
// not seen, added by another program's session, is derived from the seed and
// joins the session's list when it matches.
std::optional<std::uint32_t> first_difference(Session& session,
                                              std::span<const keys::AccountMeta> listed) {
  for (const auto& account : listed) {
    const auto known = std::ranges::find(session.accounts, account.index, &AccountAddresses::index);
    if (known != session.accounts.end()) {
      if (*known != addresses_of(account)) return account.index;
      continue;
    }
    auto derived = keys::derive_account(session.seed.span(), account.index, {});
    if (!derived || addresses_of(*derived) != addresses_of(account)) return account.index;
    session.accounts.push_back(addresses_of(*derived));
  }
  for (const auto& own : session.accounts) {
    if (std::ranges::find(listed, own.index, &keys::AccountMeta::index) == listed.end()) {
      return own.index;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> end_session_if_vault_changed(Inner& inner,
                                                        const vault::VaultFile& vault) {
  std::optional<std::uint32_t> changed;
  std::optional<Session> ended;
  std::optional<std::vector<AccountAddresses>> grown;
  inner.with_session([&](std::optional<Session>& session) {
    if (!session || session->wallet_id != vault.wallet_id) return;
    const std::size_t known = session->accounts.size();
    changed = first_difference(*session, vault.accounts);
    if (changed) {
      // `vault` may have been read just before an add_account, which holds
      // this lock, appended to the file: judge by the file as it is now.
      auto current = storage::load_vault();
      if (current && current->wallet_id == session->wallet_id) {
        changed = first_difference(*session, current->accounts);
      }
    }
    if (changed) {
      ended = std::exchange(session, std::nullopt);
    } else if (session->accounts.size() != known) {
      grown = session->accounts;
    }
  });
  if (grown) inner.remember_derived(vault.wallet_id, std::move(*grown));
  if (!changed) return std::nullopt;

  ended.reset();  // wipes the seed
  (void)inner.take_pending();
  std::string why = changed_message(*changed);
  inner.note_session_end(why);
  return why;
}

Result<void> vault_unchanged(Inner& inner) {
  if (auto vault = storage::load_vault()) {
    if (auto why = end_session_if_vault_changed(inner, *vault)) return fail(std::move(*why));
  }
  if (auto why = inner.unreported_session_end(false)) return fail(std::move(*why));
  return {};
}

}  // namespace tollvane::wallet
