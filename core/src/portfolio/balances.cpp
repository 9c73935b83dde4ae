/*
 * Reads one account's balances on one network by queueing the calls through NetworkRows, sending
 * them and building rows from the replies. It also shortens mint addresses into row symbols,
 * counting code points instead of bytes.
 */
#include "portfolio/balances.hpp"

#include "base/unicode.hpp"
#include "keys/account.hpp"
#include "portfolio/network_rows.hpp"
#include "rpc/batch_call.hpp"
#include "storage/vault_file.hpp"

namespace tollvane::portfolio {

namespace {

// Byte offsets of the code points of valid UTF-8 text (a mint from a node is
// whatever string it sent, so slice on character boundaries, not bytes).
std::vector<std::size_t> code_point_starts(std::string_view text) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < text.size(); next_utf8_char(text, i)) starts.push_back(i);
  return starts;
}

}  // namespace

std::string mint_symbol(std::string_view mint) {
  const auto starts = code_point_starts(mint);
  const std::size_t n = starts.size();
  // With 44 ASCII characters the head is bytes 0 to 3 and the tail starts at byte 40. With four
  // characters or fewer both parts are the whole text, so "abc" gives "abc…abc".
  const std::size_t head_end = n > 4 ? starts[4] : mint.size();
  const std::size_t tail_begin = n > 4 ? starts[n - 4] : 0;
  std::string out(mint.substr(0, head_end));
  out += "\u2026";
  out += mint.substr(tail_begin);
  return out;
}

Result<Balances> get_balances(std::string_view network_id, std::uint32_t account) {
  auto vault = storage::load_vault();
  if (!vault) return fail(std::move(vault).error());
  auto network = networks::find_network(network_id);
  if (!network) return fail(std::move(network).error());
  auto meta = keys::find_account(vault->accounts, account);
  if (!meta) return fail(std::move(meta).error());

  // This refers to a string inside *meta, which must therefore stay alive and unmoved until the
  // result is built.
  const std::string& address = address_on(*network, *meta);
  rpc::CallSet calls;
  NetworkRows reads(calls, *network, address);
  calls.send();
  auto assets = reads.rows(calls);
  if (!assets) return fail(std::move(assets).error());
  return Balances{.network = network->id, .address = address, .assets = std::move(*assets)};
}

}  // namespace tollvane::portfolio
