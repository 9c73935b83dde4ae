/*
 * Keeps the record of sent transfers in activity.json and tells followers in this process when it
 * changes. Each change goes through one path: take the data directory's lock, load the file, alter
 * the list, write the whole file again and signal. Reading takes no lock. Members and records that
 * the code does not understand are carried through a rewrite, and a file that cannot be parsed is
 * copied aside before what is left of it is used. A follower notes change_count, reads the records
 * and then sleeps in wait_for_change until the count moves on.
 */
#include "activity/activity.hpp"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <utility>

#include "base/ascii.hpp"
#include "base/clock.hpp"
#include "base/json.hpp"
#include "platform/posix_file.hpp"
#include "storage/data_dir.hpp"
#include "storage/data_dir_lock.hpp"

namespace tollvane::activity {
namespace {

// The position is the numeric value of State, in both directions: to_string indexes with it and
// parse_state casts it back. A new state needs its name at the matching place.
constexpr std::array<std::string_view, 7> kStateNames{"pending", "confirmed", "failed", "replaced",
                                                      "expired", "unknown",   "refused"};

// Wakes those who follow the records when one is made or changed.
struct ChangeSignal {
  std::mutex mutex;
  std::condition_variable changed;
  // A counter and not a flag, so that several followers can each compare it with the value they
  // last saw, with no one having to reset it.
  std::uint64_t generation = 0;
};

// Never destroyed: destroying a condition variable the follower thread waits
// on would block the process's exit.
ChangeSignal& change_signal() {
  static auto* signal = new ChangeSignal;
  return *signal;
}

// The count is raised under the mutex, so a follower cannot miss it between its check and its
// sleep. Notifying after the lock is released keeps the woken thread from blocking on it at once.
void signal_change() {
  auto& s = change_signal();
  {
    std::lock_guard lock(s.mutex);
    ++s.generation;
  }
  s.changed.notify_all();
}

Json optional_text(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

// Must name each member that to_json writes. One left out would be read into other_members as
// foreign, and on the next write its old value would replace the current field.
constexpr std::string_view kKnownMembers[] = {
    "network",      "account", "from",       "to",    "asset",      "asset_address",
    "amount",       "fee",     "fee_symbol", "nonce", "blockhash",  "id",
    "explorer_url", "time",    "state",      "block", "block_hash", "fee_paid",
    "state_time",   "final",   "error",      "raw",   "replaces",   "replaced_by"};

bool is_known_member(std::string_view key) {
  return std::ranges::find(kKnownMembers, key) != std::end(kKnownMembers);
}

Json to_json(const Transfer& t) {
  Json o{
      {"network", t.network},
      {"account", t.account},
      {"from", t.from},
      {"to", t.to},
      {"asset", t.asset},
      {"asset_address", optional_text(t.asset_address)},
      {"amount", t.amount},
      {"fee", t.fee},
      {"fee_symbol", t.fee_symbol},
      {"nonce", optional_text(t.nonce)},
      {"blockhash", optional_text(t.blockhash)},
      {"id", t.id},
      {"explorer_url", t.explorer_url},
      {"time", t.time},
      {"state", to_string(t.state)},
      {"block", t.block ? Json(*t.block) : Json(nullptr)},
      {"block_hash", optional_text(t.block_hash)},
      {"fee_paid", optional_text(t.fee_paid)},
      {"state_time", t.state_time ? Json(*t.state_time) : Json(nullptr)},
      {"final", t.final},
      {"error", optional_text(t.error)},
      {"raw", optional_text(t.raw)},
      {"replaces", optional_text(t.replaces)},
      {"replaced_by", optional_text(t.replaced_by)},
  };
  // Puts back what from_json set aside. The check on known names keeps such a member from
  // overwriting a real field.
  if (t.other_members.is_object()) {
    for (const auto& [key, value] : t.other_members.items()) {
      if (!is_known_member(key)) o[key] = value;
    }
  }
  return o;
}

// For required members: missing, null or not a string is a failure.
bool read_text(const Json& o, const char* key, std::string& out) {
  const auto it = o.find(key);
  if (it == o.end() || !it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

// A missing member and a null one both count as "no value" and succeed, leaving `out` as it was.
// Only a value of another type fails.
bool read_optional_text(const Json& o, const char* key, std::optional<std::string>& out) {
  const auto it = o.find(key);
  if (it == o.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

template <typename T>
bool read_unsigned(const Json& o, const char* key, T& out) {
  const auto it = o.find(key);
  // Lets through non-negative integers only: -1, 1.5 and "7" are all refused.
  if (it == o.end() || !it->is_number_unsigned()) return false;
  const auto value = it->get<std::uint64_t>();
  // Refuses instead of wrapping: 4294967296 would become 0 in a 32-bit T and put the transfer
  // under the wrong account.
  if (value > std::numeric_limits<T>::max()) return false;
  out = static_cast<T>(value);
  return true;
}

// Gives nothing as soon as one member is not as expected. The caller then keeps the record in its
// raw form, so being strict here loses no data.
std::optional<Transfer> from_json(const Json& o) {
  if (!o.is_object()) return std::nullopt;
  Transfer t;
  std::string state;
  const bool ok =
      read_text(o, "network", t.network) && read_unsigned(o, "account", t.account) &&
      read_text(o, "from", t.from) && read_text(o, "to", t.to) && read_text(o, "asset", t.asset) &&
      read_optional_text(o, "asset_address", t.asset_address) && read_text(o, "amount", t.amount) &&
      read_text(o, "fee", t.fee) && read_text(o, "fee_symbol", t.fee_symbol) &&
      read_optional_text(o, "nonce", t.nonce) && read_optional_text(o, "blockhash", t.blockhash) &&
      read_text(o, "id", t.id) && read_text(o, "explorer_url", t.explorer_url) &&
      read_unsigned(o, "time", t.time) && read_text(o, "state", state) &&
      read_optional_text(o, "fee_paid", t.fee_paid) && read_optional_text(o, "error", t.error) &&
      read_optional_text(o, "raw", t.raw) && read_optional_text(o, "replaces", t.replaces) &&
      read_optional_text(o, "replaced_by", t.replaced_by);
  // Transfers are found by network and id, so one with an empty id could not be told from others.
  if (!ok || t.id.empty()) return std::nullopt;
  const auto parsed = parse_state(state);
  if (!parsed) return std::nullopt;
  t.state = *parsed;
  // May be missing, in which case the default stays, but a value that is not a boolean makes the
  // record foreign.
  if (const auto final = o.find("final"); final != o.end()) {
    if (!final->is_boolean()) return std::nullopt;
    t.final = final->get<bool>();
  }
  // read_unsigned treats a missing member as a failure, so absence and null, which are both
  // allowed here, are sorted out first.
  for (const auto& [key, out] :
       {std::pair{"block", &t.block}, std::pair{"state_time", &t.state_time}}) {
    if (const auto it = o.find(key); it != o.end() && !it->is_null()) {
      std::uint64_t value = 0;
      if (!read_unsigned(o, key, value)) return std::nullopt;
      *out = value;
    }
  }
  if (!read_optional_text(o, "block_hash", t.block_hash)) return std::nullopt;
  for (const auto& [key, value] : o.items()) {
    if (is_known_member(key)) continue;
    // The object is made only when there is something to put in it, so other_members stays null
    // for a record without extra members.
    if (t.other_members.is_null()) t.other_members = Json::object();
    t.other_members[key] = value;
  }
  return t;
}

ActivityDocument file_of(std::vector<Transfer> transfers) {
  return ActivityDocument{
      .transfers = std::move(transfers), .foreign_records = {}, .other_members = Json::object()};
}

// A record that cannot be read is kept word for word and written back later, so a change to one
// transfer does not delete another that this code does not understand.
void add_record(ActivityDocument& file, const Json& item) {
  if (auto t = from_json(item)) {
    file.transfers.push_back(std::move(*t));
  } else {
    file.foreign_records.push_back(item);
  }
}

// The file's text, or none when there is no file.
Result<std::optional<std::string>> read_if_present() {
  const auto path = activity_path();
  std::error_code ec;
  // On an error exists() also returns false but sets `ec`. Only a false without an error means
  // there is no file; otherwise the read below is tried and reports what is wrong.
  if (!std::filesystem::exists(path, ec) && !ec) return std::optional<std::string>{};
  auto text = platform::read_file(path);
  if (!text) return fail(std::move(text).error());
  return std::optional<std::string>(std::move(*text));
}

// Loads the file for a change. An unreadable one is moved aside as it is, and
// what can still be read of it carried over.
Result<ActivityDocument> load_for_change() {
  auto text = read_if_present();
  if (!text) return fail(std::move(text).error());
  // No file yet is the normal first use and starts an empty document.
  if (!*text) return ActivityDocument{};
  auto parsed = parse_activity_document(**text);
  if (parsed) return parsed;
  // The time in seconds goes into the name, as in activity.unreadable-1765700000.json.
  const auto aside =
      storage::data_dir() / ("activity.unreadable-" + std::to_string(unix_seconds_now()) + ".json");
  // The copy has to be written before the caller replaces the original. If that fails, the change
  // is given up and the original stays untouched.
  if (auto moved = storage::write_atomic(aside, **text); !moved)
    return fail(std::move(moved).error());
  return salvage_activity(**text);
}

template <typename Change>
Result<void> change_file(Change&& change) {
  // Read, changed and written as one step for every process: the window and
  // tollvane-cli may follow the same records.
  auto lock = storage::DataDirLock::take();
  // Held until the function returns, so it covers the load, the change and the write.
  if (!lock) return fail(std::move(lock).error());
  auto file = load_for_change();
  if (!file) return fail(std::move(file).error());
  // The callback returns whether it altered anything. If not, the file is left alone and no one is
  // woken, and the call still counts as a success.
  if (!std::forward<Change>(change)(file->transfers)) return {};
  auto written = storage::write_atomic(activity_path(), serialize_activity_document(*file));
  // Only after a successful write, so that a follower who wakes up and reads finds the new
  // contents. The signal reaches this process alone.
  if (written) signal_change();
  return written;
}

// Holds views and not copies, so the predicate must not outlive the strings it was made from. Ids
// are compared exactly here, letter case included, unlike in find_transfer.
auto same_transfer(std::string_view network, std::string_view id) {
  return [network, id](const Transfer& t) { return t.network == network && t.id == id; };
}

}  // namespace

// The index is not checked, so the value must be one of the named states.
std::string_view to_string(State state) noexcept {
  return kStateNames[static_cast<std::size_t>(state)];
}

// An exact match with letter case; an unknown name gives nothing, which makes from_json reject the
// record.
std::optional<State> parse_state(std::string_view text) noexcept {
  for (std::size_t i = 0; i < kStateNames.size(); ++i) {
    if (kStateNames[i] == text) return static_cast<State>(i);
  }
  return std::nullopt;
}

std::filesystem::path activity_path() {
  return storage::data_dir() / "activity.json";
}

std::string serialize_activity(std::span<const Transfer> transfers) {
  return serialize_activity_document(file_of({transfers.begin(), transfers.end()}));
}

std::string serialize_activity_document(const ActivityDocument& file) {
  // Starts from the foreign members of the document; version and transfers are set afterwards, so
  // those two come from here whatever the rest holds.
  Json doc = file.other_members.is_object() ? file.other_members : Json::object();
  auto list = Json::array();
  for (const auto& t : file.transfers) list.push_back(to_json(t));
  // Foreign records go after the readable ones, so a rewrite may move them to the end of the list.
  for (const auto& r : file.foreign_records) list.push_back(r);
  doc["version"] = 1;
  doc["transfers"] = std::move(list);
  return doc.dump(2) + "\n";
}

Result<ActivityDocument> parse_activity_document(std::string_view text) {
  // With exceptions off, bad text gives a discarded value, which the next line turns into an
  // error.
  Json doc = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_object()) return fail("activity.json is not a JSON object");
  const auto version = doc.find("version");
  // Any version but 1 is an error, also for text that is valid JSON. When loading for a change,
  // such a file is copied aside and its readable records go on in a version 1 file.
  if (version == doc.end() || *version != 1) return fail("activity.json has an unknown version");
  const auto list = doc.find("transfers");
  if (list == doc.end() || !list->is_array()) return fail("activity.json has no transfer list");
  ActivityDocument file;
  // A single bad record does not fail the document. This must come before the erasing below, which
  // removes the list being read.
  for (const auto& item : *list) add_record(file, item);
  // The serializer writes these two itself; what remains is foreign and is kept for it.
  doc.erase("version");
  doc.erase("transfers");
  file.other_members = std::move(doc);
  return file;
}

// Gives just the readable transfers. Foreign records and members are dropped here, so a result
// from this must not be used to rewrite the file.
Result<std::vector<Transfer>> parse_activity(std::string_view text) {
  auto file = parse_activity_document(text);
  if (!file) return fail(std::move(file).error());
  return std::move(file->transfers);
}

ActivityDocument salvage_activity(std::string_view text) {
  // The parser hands over each record as soon as it is complete; what comes
  // after a break in the text is lost, what came before is kept.
  ActivityDocument file;
  std::string member;  // the document member being read
  // In {"transfers":[{...}]} the key is reported at depth 1 and the end of each record at depth 2;
  // objects nested in a record lie deeper. Objects in another top-level list also end at depth 2,
  // which is why the member's name is checked.
  const Json::parser_callback_t keep = [&](int depth, Json::parse_event_t event, Json& parsed) {
    if (depth == 1 && event == Json::parse_event_t::key && parsed.is_string()) {
      member = parsed.get<std::string>();
    } else if (depth == 2 && event == Json::parse_event_t::object_end && member == "transfers") {
      add_record(file, parsed);
    }
    return true;
  };
  // The parsed whole is not used, as the callback has already collected the records. With
  // exceptions off, a break in the text simply ends the parse. The version is not looked at.
  [[maybe_unused]] const Json whole = Json::parse(text, keep, /*allow_exceptions=*/false);
  return file;
}

Result<std::vector<Transfer>> load_activity() {
  // Whole files only ever replace each other: a read needs no lock.
  auto text = read_if_present();
  if (!text) return fail(std::move(text).error());
  if (!*text) return std::vector<Transfer>{};
  return parse_activity(**text);
}

// The lenient reader: where load_activity returns an error for a damaged file, this one gives the
// records it can still read. It leaves the file as it is.
Result<std::vector<Transfer>> readable_activity() {
  auto text = read_if_present();
  if (!text) return fail(std::move(text).error());
  if (!*text) return std::vector<Transfer>{};
  if (auto whole = parse_activity(**text)) return whole;
  return std::move(salvage_activity(**text).transfers);
}

Result<Transfer> find_transfer(const networks::Network& network, std::string_view id) {
  auto all = readable_activity();
  if (!all) return fail(std::move(all).error());
  // EVM ids are hex: letter case does not make another transfer.
  const bool evm = network.kind == networks::ChainKind::evm;
  const auto it = std::ranges::find_if(*all, [&](const Transfer& t) {
    // So "0xAB" finds "0xab" on an EVM network. Other ids are compared exactly, as in base58 a
    // change of case is a change of value.
    return t.network == network.id && (evm ? ascii_iequal(t.id, id) : t.id == id);
  });
  if (it == all->end()) return fail("no transfer " + std::string(id) + " on " + network.name);
  return std::move(*it);
}

Result<std::vector<Transfer>> account_activity(std::string_view network, std::uint32_t account) {
  auto all = load_activity();
  if (!all) return fail(std::move(all).error());
  std::vector<Transfer> out;
  for (auto& t : *all) {
    if (t.network == network && t.account == account) out.push_back(std::move(t));
  }
  // Newest first; records of one second keep the order they were made in, newest first.
  std::ranges::reverse(out);
  // Records are appended, so the reversal puts the later one first and the stable sort keeps that
  // order among equal times. A and B at second 5 and then C at second 3 become C, B, A and finally
  // B, A, C.
  std::ranges::stable_sort(out, std::ranges::greater{}, &Transfer::time);
  return out;
}

Result<void> record(const Transfer& transfer) {
  auto recorded = change_file([&](std::vector<Transfer>& transfers) {
    // A transfer recorded again replaces its earlier record and moves to the end, so network and
    // id stay unique.
    std::erase_if(transfers, same_transfer(transfer.network, transfer.id));
    transfers.push_back(transfer);
    return true;
  });
  if (!recorded) return fail(std::move(recorded).error().context("could not record the transfer"));
  return {};
}

Result<void> set_state(std::string_view network, std::string_view id, State state) {
  return change_file([&](std::vector<Transfer>& transfers) {
    const auto it = std::ranges::find_if(transfers, same_transfer(network, id));
    // An unknown transfer or an unchanged state writes nothing, and the caller gets a success in
    // both cases.
    if (it == transfers.end() || it->state == state) return false;
    it->state = state;
    return true;
  });
}

// The callback runs while the data directory's lock is held, so it should be quick. The result is
// false both when there is no such record and when the callback left it as it was.
Result<bool> update(std::string_view network, std::string_view id,
                    const std::function<void(Transfer&)>& change) {
  bool changed = false;
  auto written = change_file([&](std::vector<Transfer>& transfers) {
    const auto it = std::ranges::find_if(transfers, same_transfer(network, id));
    if (it == transfers.end()) return false;
    // A copy to compare with, so that a callback that changes nothing causes no write and no
    // signal.
    const Transfer before = *it;
    change(*it);
    changed = *it != before;
    return changed;
  });
  if (!written) return fail(std::move(written).error());
  return changed;
}

// Take this before reading the records and pass it to wait_for_change. A change that falls between
// the reading and the waiting then ends the wait at once.
std::uint64_t change_count() {
  auto& s = change_signal();
  std::lock_guard lock(s.mutex);
  return s.generation;
}

bool wait_for_change(std::uint64_t seen, std::chrono::steady_clock::time_point deadline) {
  auto& s = change_signal();
  std::unique_lock lock(s.mutex);
  // The condition is tested before the first sleep and after each wake-up, so an earlier change
  // returns immediately and a spurious wake-up goes back to sleep. The result is false if the
  // deadline passes without a change.
  return s.changed.wait_until(lock, deadline, [&] { return s.generation != seen; });
}

Result<void> forget(std::string_view network, std::string_view id) {
  return change_file([&](std::vector<Transfer>& transfers) {
    // Nothing erased means nothing to write, so forgetting an unknown transfer succeeds and leaves
    // the file alone.
    return std::erase_if(transfers, same_transfer(network, id)) > 0;
  });
}

}  // namespace tollvane::activity
