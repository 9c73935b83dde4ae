#pragma once
// "settings.json": the user's custom tokens, the only thing the settings file
// holds. A file that cannot be read as settings counts as empty.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace tollvane::portfolio {

struct TokenEntry {
  std::string network;  // network id
  std::string address;  // "0x" + 40 lower-case hex digits
  std::string symbol;
  std::uint8_t decimals = 0;

  friend bool operator==(const TokenEntry&, const TokenEntry&) = default;
};

struct Settings {
  std::vector<TokenEntry> tokens;
};

// nullopt for anything that is not a settings object: malformed JSON, trailing
// text, wrong types, an entry missing a member. A missing "tokens" is empty;
// unknown members are ignored.
[[nodiscard]] std::optional<Settings> parse_settings(std::string_view text);

// Pretty-printed with two-space indentation, members in fixed order.
[[nodiscard]] std::string serialize_settings(const Settings& settings);

// The custom tokens in the data directory's settings file; never fails.
[[nodiscard]] std::vector<TokenEntry> load_settings();

// The custom tokens as the base of an update. A file that exists but is not
// valid settings is first kept beside it as "settings.unreadable-<unix
// seconds>.json", so replacing it loses nothing the user wrote by hand.
// Error: "keeping unreadable settings: <OS message>".
[[nodiscard]] Result<Settings> settings_for_update();

// Replaces the settings file as a whole; the error is the OS message.
[[nodiscard]] Result<void> save_settings(const Settings& settings);

}  // namespace tollvane::portfolio
