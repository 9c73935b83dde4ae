/*
 * Decides whether the stick that counts is among drives already found, either under a session lock
 * the caller holds or by taking that lock itself.
 */
#include "wallet/stick_presence.hpp"

#include <algorithm>

namespace tollvane::wallet {

bool counted_stick_present(const std::optional<Session>& session, std::string_view wallet_id,
                           std::span<const stick::PairedStick> sticks) {
  if (!session || session->wallet_id != wallet_id) return !sticks.empty();
  // A second stick paired with the same wallet does not count here.
  return std::ranges::any_of(
      sticks, [&](const stick::PairedStick& s) { return session->stick.matches(s.secret); });
}

bool counted_stick_present(Inner& inner, std::string_view wallet_id,
                           std::span<const stick::PairedStick> sticks) {
  return inner.with_session([&](const std::optional<Session>& session) {
    return counted_stick_present(session, wallet_id, sticks);
  });
}

}  // namespace tollvane::wallet
