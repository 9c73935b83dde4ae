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
#include "base/json.hpp"
#include "networks/network.hpp"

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
  // EVM: the hash of the block the receipt named, to notice a reorganisation.
  std::optional<std::string> block_hash{};
  std::optional<std::string> fee_paid{};
  // Unix seconds when following last set the state.
  std::optional<std::uint64_t> state_time{};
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
  // Members this build does not know (an object, or null for none): kept as
  // they stand so a newer build's records survive being rewritten here.
  Json other_members{};

  friend bool operator==(const Transfer&, const Transfer&) = default;
};

// "<data directory>/activity.json".
[[nodiscard]] std::filesystem::path activity_path();

// The whole file. What this build cannot read is kept as it stands: records
// with a state it does not know or members it cannot read (never followed,
// never listed) and the document's other members.
struct ActivityDocument {
  std::vector<Transfer> transfers;
  std::vector<Json> foreign_records;
  Json other_members = Json::object();

  friend bool operator==(const ActivityDocument&, const ActivityDocument&) = default;
};

// The file's text: {"version": 1, "transfers": [...]} in the order given.
[[nodiscard]] std::string serialize_activity(std::span<const Transfer> transfers);
// The same for the whole file; foreign records follow the others.
[[nodiscard]] std::string serialize_activity_document(const ActivityDocument& file);

// Reads the file's text. A record this build cannot read is left out (and
// kept in ActivityDocument::foreign_records); a text that is not such a document
// at all is an error.
[[nodiscard]] Result<std::vector<Transfer>> parse_activity(std::string_view text);
[[nodiscard]] Result<ActivityDocument> parse_activity_document(std::string_view text);

// The complete records of a damaged file (cut short, broken JSON, another
// version), as far as they can be read one by one; its other members are lost.
[[nodiscard]] ActivityDocument salvage_activity(std::string_view text);

// Every record in file order; none when the file does not exist.
[[nodiscard]] Result<std::vector<Transfer>> load_activity();

// Every record that can be read, even from a file that cannot be read whole
// (as salvage_activity does); none when the file does not exist. Errors: the
// OS's.
[[nodiscard]] Result<std::vector<Transfer>> readable_activity();

// The record of transfer `id` on `network` (any account), among every record
// that can be read; an EVM id matches whatever its letter case. Errors: the
// OS's, "no transfer <id> on <network name>".
[[nodiscard]] Result<Transfer> find_transfer(const networks::Network& network, std::string_view id);

// The records of one account on one network, newest first.
[[nodiscard]] Result<std::vector<Transfer>> account_activity(std::string_view network,
                                                             std::uint32_t account);

// Adds `transfer`, replacing a record with the same network and id. An
// unreadable file is first moved aside, unchanged, to
// "activity.unreadable-<unix seconds>.json", and the records that can still be
// read from it are carried into the new file, so recording goes on and those
// transfers are still listed and followed. Error: the OS's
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
