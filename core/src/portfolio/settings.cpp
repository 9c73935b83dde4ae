/*
 * Turns the settings JSON into a Settings value and back, and runs a change as read, modify,
 * write. The loaders read the file afresh on each call and fall back to defaults when it does not
 * parse. set_auto_lock_minutes goes through update_settings, which holds the data-directory lock
 * from settings_for_update to save_settings. What parse_settings does not claim goes into
 * `others`, and serialize_settings writes it back.
 */
#include "portfolio/settings.hpp"

#include "base/clock.hpp"
#include "platform/posix_file.hpp"
#include "rpc/json_text.hpp"
#include "storage/data_dir.hpp"
#include "storage/data_dir_lock.hpp"

namespace tollvane::portfolio {

namespace {

constexpr const char* kTokensKey = "tokens";
constexpr const char* kAutoLockKey = "auto_lock_minutes";

// The pointer leads into `object`, so it is valid only while that value lives unchanged.
const std::string* string_member(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

// A JSON integer from 0 to `max`; "-0" is 0, and 6.0 or 1e1 are not integers.
std::optional<std::uint64_t> unsigned_up_to(const Json& value, std::uint64_t max) {
  if (value.is_number_unsigned() && value.get<std::uint64_t>() <= max) {
    return value.get<std::uint64_t>();
  }
  // "-0" is held as a signed integer, which the first test misses. A value above `max` gets here
  // too but is not zero: 1441 against 1440 ends as nullopt.
  if (value.is_number_integer() && value.get<std::int64_t>() == 0) return 0;
  return std::nullopt;
}

std::optional<TokenEntry> parse_entry(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto* network = string_member(value, "network");
  const auto* address = string_member(value, "address");
  const auto* symbol = string_member(value, "symbol");
  auto decimals = value.find("decimals");
  // 255 is the most a std::uint8_t holds, so the cast below loses nothing; 256 rejects the entry.
  // An explicit 0 is a present value and passes.
  const auto places = decimals == value.end() ? std::nullopt : unsigned_up_to(*decimals, 255);
  if (network == nullptr || address == nullptr || symbol == nullptr || !places) {
    return std::nullopt;
  }
  return TokenEntry{*network, *address, *symbol, static_cast<std::uint8_t>(*places)};
}

}  // namespace

std::optional<Settings> parse_settings(std::string_view text) {
  auto root = rpc::parse_json_text(text);
  if (!root || !root->is_object()) return std::nullopt;
  Settings settings;
  for (auto& [key, value] : root->items()) {
    if (key == kTokensKey) {
      if (!value.is_array()) return std::nullopt;
      for (const auto& item : value) {
        auto entry = parse_entry(item);
        // One bad entry rejects the whole file, so load_auto_lock_minutes then gives 15 even if
        // the file's own minutes are valid.
        if (!entry) return std::nullopt;
        settings.tokens.push_back(std::move(*entry));
      }
    } else if (key == kAutoLockKey && unsigned_up_to(value, kMaxAutoLockMinutes)) {
      // The branch tests that a value is present, not that it is non-zero, so 0 is stored here
      // too.
      settings.auto_lock_minutes = static_cast<std::uint32_t>(value.get<std::uint64_t>());
    } else {
      settings.others[key] = std::move(value);
    }
  }
  return settings;
}

std::string serialize_settings(const Settings& settings) {
  auto tokens = Json::array();
  for (const auto& t : settings.tokens) {
    tokens.push_back(Json{
        {"network", t.network},
        {"address", t.address},
        {"symbol", t.symbol},
        {"decimals", t.decimals},
    });
  }
  Json root{{kTokensKey, std::move(tokens)}};
  if (settings.auto_lock_minutes) root[kAutoLockKey] = *settings.auto_lock_minutes;
  if (settings.others.is_object()) {
    for (const auto& [key, value] : settings.others.items()) {
      // Typed fields win over `others`. 2000 minutes in the file stays in `others` and is written
      // back as it was; once 30 is set, root already has the key and 2000 is dropped.
      if (!root.contains(key)) root[key] = value;
    }
  }
  // The replace handler puts U+FFFD for invalid UTF-8, where the default one would throw.
  return root.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::vector<TokenEntry> load_settings() {
  auto text = platform::read_file(storage::settings_path());
  if (!text) return {};
  auto settings = parse_settings(*text);
  if (!settings) return {};
  return std::move(settings->tokens);
}

std::uint32_t load_auto_lock_minutes() {
  auto text = platform::read_file(storage::settings_path());
  if (!text) return kDefaultAutoLockMinutes;
  auto settings = parse_settings(*text);
  if (!settings) return kDefaultAutoLockMinutes;
  return settings->auto_lock_minutes.value_or(kDefaultAutoLockMinutes);
}

Result<Settings> settings_for_update() {
  auto text = platform::read_file(storage::settings_path());
  if (!text) return Settings{};
  if (auto settings = parse_settings(*text)) return std::move(*settings);
  const auto kept =
      storage::data_dir() / ("settings.unreadable-" + std::to_string(unix_seconds_now()) + ".json");
  // The copy comes before the empty base is returned: if it fails, the update stops and the
  // original file stays in place.
  if (auto r = storage::write_atomic(kept, *text); !r) {
    return fail(std::move(r).error().context("keeping unreadable settings"));
  }
  return Settings{};
}

Result<void> save_settings(const Settings& settings) {
  return storage::write_atomic(storage::settings_path(), serialize_settings(settings));
}

Result<Settings> update_settings(const std::function<Result<void>(Settings&)>& change) {
  // The lock must cover the read as well: two updates that both start from the same tokens would
  // otherwise each save without the other's addition.
  return storage::with_data_dir_lock([&]() -> Result<Settings> {
    auto settings = settings_for_update();
    if (!settings) return fail(std::move(settings).error());
    if (auto changed = change(*settings); !changed) return fail(std::move(changed).error());
    if (auto saved = save_settings(*settings); !saved) return fail(std::move(saved).error());
    return settings;
  });
}

Result<std::uint32_t> set_auto_lock_minutes(std::uint32_t minutes) {
  // Checked before the file is touched. The limit is the one parse_settings applies, so a stored
  // value reads back as set.
  if (minutes > kMaxAutoLockMinutes) {
    return fail("minutes must be at most " + std::to_string(kMaxAutoLockMinutes) +
                " (24 hours); 0 turns the idle lock off");
  }
  auto saved = update_settings([&](Settings& s) -> Result<void> {
    s.auto_lock_minutes = minutes;
    return {};
  });
  if (!saved) return fail(std::move(saved).error());
  return minutes;
}

}  // namespace tollvane::portfolio
