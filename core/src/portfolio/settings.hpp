#pragma once
// "settings.json": the user's custom tokens and the auto-lock time. A file
// that cannot be read as settings counts as empty. Members this version does
// not know are kept, so rewriting the file loses nothing.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"

namespace tollvane::portfolio {

// Minutes without input after which a session ends; 0 never ends it.
inline constexpr std::uint32_t kDefaultAutoLockMinutes = 15;
inline constexpr std::uint32_t kMaxAutoLockMinutes = 1440;

struct TokenEntry {
  std::string network;  // network id
  std::string address;  // "0x" + 40 lower-case hex digits
  std::string symbol;
  std::uint8_t decimals = 0;

  friend bool operator==(const TokenEntry&, const TokenEntry&) = default;
};

struct Settings {
  std::vector<TokenEntry> tokens;
  // Absent when the file holds no integer from 0 to kMaxAutoLockMinutes there.
  std::optional<std::uint32_t> auto_lock_minutes = std::nullopt;
  // Every other member of the file's object, in file order, an out-of-range
  // "auto_lock_minutes" included; written back unchanged.
  Json others = Json::object();
};

// nullopt for anything that is not a settings object: malformed JSON, trailing
// text, nesting deeper than the JSON reader allows, a "tokens" that is not an
// array of complete entries. A missing "tokens" is empty; unknown members of
// an entry are dropped.
[[nodiscard]] std::optional<Settings> parse_settings(std::string_view text);

// Pretty-printed with two-space indentation: "tokens" (members in fixed
// order), "auto_lock_minutes" when set, then the other members.
[[nodiscard]] std::string serialize_settings(const Settings& settings);

// The custom tokens in the data directory's settings file; never fails.
[[nodiscard]] std::vector<TokenEntry> load_settings();

// The auto-lock time in the settings file, kDefaultAutoLockMinutes when it is
// missing or invalid; never fails.
[[nodiscard]] std::uint32_t load_auto_lock_minutes();

// The settings as the base of an update. A file that exists but is not
// valid settings is first kept beside it as "settings.unreadable-<unix
// seconds>.json", so replacing it loses nothing the user wrote by hand.
// Error: "keeping unreadable settings: <OS message>".
[[nodiscard]] Result<Settings> settings_for_update();

// Replaces the settings file as a whole; the error is the OS message.
[[nodiscard]] Result<void> save_settings(const Settings& settings);

// settings_for_update, `change`, save_settings, under the data-directory lock
// so that concurrent updates, from this program or another, keep each other's
// changes. Nothing is written when `change` fails. Returns what was saved;
// errors are those of the steps and the lock.
[[nodiscard]] Result<Settings> update_settings(
    const std::function<Result<void>(Settings&)>& change);

// Stores the auto-lock time and returns it. Error: "minutes must be at most
// 1440 (24 hours); 0 turns the idle lock off", or those of update_settings.
[[nodiscard]] Result<std::uint32_t> set_auto_lock_minutes(std::uint32_t minutes);

}  // namespace tollvane::portfolio
