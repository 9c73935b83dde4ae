#include "portfolio/settings.hpp"

#include "base/clock.hpp"
#include "base/json.hpp"
#include "platform/posix_file.hpp"
#include "storage/data_dir.hpp"

namespace tollvane::portfolio {

namespace {

const std::string* string_member(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

std::optional<std::uint8_t> decimals_member(const Json& object) {
  auto it = object.find("decimals");
  if (it == object.end()) return std::nullopt;
  if (it->is_number_unsigned() && it->get<std::uint64_t>() <= 255) {
    return static_cast<std::uint8_t>(it->get<std::uint64_t>());
  }
  if (it->is_number_integer() && it->get<std::int64_t>() == 0) return 0;  // "-0"
  return std::nullopt;
}

std::optional<TokenEntry> parse_entry(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto* network = string_member(value, "network");
  const auto* address = string_member(value, "address");
  const auto* symbol = string_member(value, "symbol");
  const auto decimals = decimals_member(value);
  if (network == nullptr || address == nullptr || symbol == nullptr || !decimals) {
    return std::nullopt;
  }
  return TokenEntry{*network, *address, *symbol, *decimals};
}

}  // namespace

std::optional<Settings> parse_settings(std::string_view text) {
  const Json root = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!root.is_object()) return std::nullopt;  // also the parser's "discarded"
  Settings settings;
  auto tokens = root.find("tokens");
  if (tokens == root.end()) return settings;
  if (!tokens->is_array()) return std::nullopt;
  for (const auto& value : *tokens) {
    auto entry = parse_entry(value);
    if (!entry) return std::nullopt;
    settings.tokens.push_back(std::move(*entry));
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
  return Json{{"tokens", std::move(tokens)}}.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::vector<TokenEntry> load_settings() {
  auto text = platform::read_file(storage::settings_path());
  if (!text) return {};
  auto settings = parse_settings(*text);
  if (!settings) return {};
  return std::move(settings->tokens);
}

Result<Settings> settings_for_update() {
  auto text = platform::read_file(storage::settings_path());
  if (!text) return Settings{};
  if (auto settings = parse_settings(*text)) return std::move(*settings);
  const auto kept =
      storage::data_dir() / ("settings.unreadable-" + std::to_string(unix_seconds_now()) + ".json");
  if (auto r = storage::write_atomic(kept, *text); !r) {
    return fail(std::move(r).error().context("keeping unreadable settings"));
  }
  return Settings{};
}

Result<void> save_settings(const Settings& settings) {
  return storage::write_atomic(storage::settings_path(), serialize_settings(settings));
}

}  // namespace tollvane::portfolio
