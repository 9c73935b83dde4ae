#pragma once
// The record of every transfer the wallet handed to a network, or may have:
// "activity.json" in the data directory. It holds public facts only.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace tollvane::activity {

enum class State { pending, confirmed, failed, replaced, expired, unknown, refused };

[[nodiscard]] std::string_view to_string(State state) noexcept;
[[nodiscard]] std::optional<State> parse_state(std::string_view text) noexcept;

struct Transfer {
  std::string network{};
  std::uint32_t account = 0;
  std::string from{};
  std::string to{};
  std::string asset{};
  std::optional<std::string> asset_address{};  // none for the native coin
  std::string amount{};
  std::string fee{};  // as the review showed it: a ceiling on EVM networks
  std::string fee_symbol{};
  std::optional<std::string> nonce{};      // EVM: decimal
  std::optional<std::string> blockhash{};  // Solana: base58
  std::string id{};                        // transaction hash or signature
  std::string explorer_url{};
  std::uint64_t time = 0;  // Unix seconds when it was handed over
  State state = State::unknown;
  std::optional<std::uint64_t> block{};
  std::optional<std::string> fee_paid{};
  // Settled beyond the reach of a reorganisation.
  bool final = false;
  // The node's words when it refused the transfer.
  std::optional<std::string> error{};
  // The signed bytes as handed over (EVM: 0x-hex, Solana: base64): public once
  // broadcast, kept so the very same transaction can be handed over again.
  std::optional<std::string> raw{};
  // EVM transfers sharing a nonce: the one this replaces, the one replacing it.
  std::optional<std::string> replaces{};
  std::optional<std::string> replaced_by{};

  friend bool operator==(const Transfer&, const Transfer&) = default;
};

// "<data directory>/activity.json".
[[nodiscard]] std::filesystem::path activity_path();

// The file's text: {"version": 1, "transfers": [...]} in the order given.
[[nodiscard]] std::string serialize_activity(std::span<const Transfer> transfers);

// Reads the file's text. A record with a missing or mistyped field is left
// out; a text that is not such a document at all is an error.
[[nodiscard]] Result<std::vector<Transfer>> parse_activity(std::string_view text);

// Every record in file order; none when the file does not exist.
[[nodiscard]] Result<std::vector<Transfer>> load_activity();

// The records of one account on one network, newest first.
[[nodiscard]] Result<std::vector<Transfer>> account_activity(std::string_view network,
                                                             std::uint32_t account);

// Adds `transfer`, replacing a record with the same network and id. An
// unreadable file is first moved aside to "activity.unreadable-<unix
// seconds>.json", so nothing is lost and recording goes on. Error: the OS's
// message, in "could not record the transfer: <message>".
[[nodiscard]] Result<void> record(const Transfer& transfer);

// Sets the state of the record with that network and id, if there is one.
[[nodiscard]] Result<void> set_state(std::string_view network, std::string_view id, State state);

// Applies `change` to the record with that network and id, if there is one,
// and writes the file when it changed anything. Returns whether it did.
[[nodiscard]] Result<bool> update(std::string_view network, std::string_view id,
                                  const std::function<void(Transfer&)>& change);

// Counts the changes this process made to the records.
[[nodiscard]] std::uint64_t change_count();

// Blocks until change_count() differs from `seen` or until `deadline`;
// returns whether it differs.
bool wait_for_change(std::uint64_t seen, std::chrono::steady_clock::time_point deadline);

// Removes the record with that network and id, if there is one.
[[nodiscard]] Result<void> forget(std::string_view network, std::string_view id);

}  // namespace tollvane::activity
