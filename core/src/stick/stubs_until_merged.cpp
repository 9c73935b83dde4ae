// Placeholder bodies so the rest of the tree links while the stick module is written.
#include "stick/key_file_store.hpp"
#include "stick/volumes.hpp"

namespace tollvane::stick {
std::vector<Volume> enumerate_volumes() { return {}; }
std::vector<Volume> enumerate_volumes(const VolumeSources&) { return {}; }
std::vector<std::string> list_wallet_ids(const std::filesystem::path&) { return {}; }
// Succeeds with an empty JSON array, so a caller sees no volumes rather than an error or a null.
Result<nlohmann::ordered_json> list_volumes() { return nlohmann::ordered_json::array(); }
// Joins text only and touches no disk: mount /media/x and id abc give /media/x/.keelbox/abc.json.
std::filesystem::path key_file_path(const std::filesystem::path& mount, std::string_view id) {
  return mount / ".keelbox" / (std::string(id) + ".json");
}
// Fails on every call, so no caller can take the key for written.
Result<void> write_key_file(std::string_view, std::string_view, const Secret<32>&) {
  return fail("not available yet");
}
std::optional<Secret<32>> read_stick_secret(const std::filesystem::path&, std::string_view) {
  return std::nullopt;
}
// Agrees with paired_stick_present below: no stick is ever found.
std::optional<PairedStick> find_paired_stick(std::string_view) { return std::nullopt; }
bool paired_stick_present(std::string_view) { return false; }
}  // namespace tollvane::stick
