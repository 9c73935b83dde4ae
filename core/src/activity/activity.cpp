#include "activity/activity.hpp"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <utility>

#include "base/clock.hpp"
#include "base/json.hpp"
#include "platform/posix_file.hpp"
#include "storage/data_dir.hpp"
#include "storage/data_dir_lock.hpp"

namespace tollvane::activity {
namespace {

constexpr std::array<std::string_view, 7> kStateNames{"pending", "confirmed", "failed", "replaced",
                                                      "expired", "unknown",   "refused"};

// Wakes those who follow the records when one is made or changed.
struct ChangeSignal {
  std::mutex mutex;
  std::condition_variable changed;
  std::uint64_t generation = 0;
};

// Never destroyed: destroying a condition variable the follower thread waits
// on would block the process's exit.
ChangeSignal& change_signal() {
  static auto* signal = new ChangeSignal;
  return *signal;
}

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

Json to_json(const Transfer& t) {
  return Json{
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
      {"fee_paid", optional_text(t.fee_paid)},
      {"final", t.final},
      {"error", optional_text(t.error)},
      {"raw", optional_text(t.raw)},
      {"replaces", optional_text(t.replaces)},
      {"replaced_by", optional_text(t.replaced_by)},
  };
}

bool read_text(const Json& o, const char* key, std::string& out) {
  const auto it = o.find(key);
  if (it == o.end() || !it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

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
  if (it == o.end() || !it->is_number_unsigned()) return false;
  const auto value = it->get<std::uint64_t>();
  if (value > std::numeric_limits<T>::max()) return false;
  out = static_cast<T>(value);
  return true;
}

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
  if (!ok || t.id.empty()) return std::nullopt;
  const auto parsed = parse_state(state);
  if (!parsed) return std::nullopt;
  t.state = *parsed;
  if (const auto final = o.find("final"); final != o.end()) {
    if (!final->is_boolean()) return std::nullopt;
    t.final = final->get<bool>();
  }
  if (const auto block = o.find("block"); block != o.end() && !block->is_null()) {
    std::uint64_t b = 0;
    if (!read_unsigned(o, "block", b)) return std::nullopt;
    t.block = b;
  }
  return t;
}

// The file's text, or none when there is no file.
Result<std::optional<std::string>> read_if_present() {
  const auto path = activity_path();
  std::error_code ec;
  if (!std::filesystem::exists(path, ec) && !ec) return std::optional<std::string>{};
  auto text = platform::read_file(path);
  if (!text) return fail(std::move(text).error());
  return std::optional<std::string>(std::move(*text));
}

// Loads the file for a change; an unreadable one is moved aside first.
Result<std::vector<Transfer>> load_for_change() {
  auto text = read_if_present();
  if (!text) return fail(std::move(text).error());
  if (!*text) return std::vector<Transfer>{};
  auto parsed = parse_activity(**text);
  if (parsed) return parsed;
  const auto aside =
      storage::data_dir() / ("activity.unreadable-" + std::to_string(unix_seconds_now()) + ".json");
  if (auto moved = storage::write_atomic(aside, **text); !moved)
    return fail(std::move(moved).error());
  return std::vector<Transfer>{};
}

template <typename Change>
Result<void> change_file(Change&& change) {
  // Read, changed and written as one step for every process: the window and
  // tollvane-cli may follow the same records.
  auto lock = storage::DataDirLock::take();
  if (!lock) return fail(std::move(lock).error());
  auto transfers = load_for_change();
  if (!transfers) return fail(std::move(transfers).error());
  if (!std::forward<Change>(change)(*transfers)) return {};
  auto written = storage::write_atomic(activity_path(), serialize_activity(*transfers));
  if (written) signal_change();
  return written;
}

auto same_transfer(std::string_view network, std::string_view id) {
  return [network, id](const Transfer& t) { return t.network == network && t.id == id; };
}

}  // namespace

std::string_view to_string(State state) noexcept {
  return kStateNames[static_cast<std::size_t>(state)];
}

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
  auto list = Json::array();
  for (const auto& t : transfers) list.push_back(to_json(t));
  return Json{{"version", 1}, {"transfers", std::move(list)}}.dump(2) + "\n";
}

Result<std::vector<Transfer>> parse_activity(std::string_view text) {
  const Json doc = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_object()) return fail("activity.json is not a JSON object");
  const auto version = doc.find("version");
  if (version == doc.end() || *version != 1) return fail("activity.json has an unknown version");
  const auto list = doc.find("transfers");
  if (list == doc.end() || !list->is_array()) return fail("activity.json has no transfer list");
  std::vector<Transfer> out;
  for (const auto& item : *list) {
    if (auto t = from_json(item)) out.push_back(std::move(*t));
  }
  return out;
}

Result<std::vector<Transfer>> load_activity() {
  // Whole files only ever replace each other: a read needs no lock.
  auto text = read_if_present();
  if (!text) return fail(std::move(text).error());
  if (!*text) return std::vector<Transfer>{};
  return parse_activity(**text);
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
  std::ranges::stable_sort(out, std::ranges::greater{}, &Transfer::time);
  return out;
}

Result<void> record(const Transfer& transfer) {
  auto recorded = change_file([&](std::vector<Transfer>& transfers) {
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
    if (it == transfers.end() || it->state == state) return false;
    it->state = state;
    return true;
  });
}

Result<bool> update(std::string_view network, std::string_view id,
                    const std::function<void(Transfer&)>& change) {
  bool changed = false;
  auto written = change_file([&](std::vector<Transfer>& transfers) {
    const auto it = std::ranges::find_if(transfers, same_transfer(network, id));
    if (it == transfers.end()) return false;
    const Transfer before = *it;
    change(*it);
    changed = *it != before;
    return changed;
  });
  if (!written) return fail(std::move(written).error());
  return changed;
}

std::uint64_t change_count() {
  auto& s = change_signal();
  std::lock_guard lock(s.mutex);
  return s.generation;
}

bool wait_for_change(std::uint64_t seen, std::chrono::steady_clock::time_point deadline) {
  auto& s = change_signal();
  std::unique_lock lock(s.mutex);
  return s.changed.wait_until(lock, deadline, [&] { return s.generation != seen; });
}

Result<void> forget(std::string_view network, std::string_view id) {
  return change_file([&](std::vector<Transfer>& transfers) {
    return std::erase_if(transfers, same_transfer(network, id)) > 0;
  });
}

}  // namespace tollvane::activity
