/*
 * Turns the core's typed results into the JSON values that commands send back. The functions keep
 * no state and depend on no call order: each builds a fresh value from its arguments. Lists become
 * arrays in the order of the span, and an empty span gives [] rather than null. Two helpers keep
 * shared shapes alike: optional text goes through text_or_null, and the asset rows of a single
 * network and of the whole portfolio both come from asset_rows.
 */
#include "replies.hpp"

#include <optional>
#include <string>

#include "amount/u128.hpp"

namespace tollvane::app {
namespace {

// Absent text becomes null, while text that is present but empty stays "", so a reader can tell
// the two apart. The parentheses matter: Json{*text} could be taken as a list and yield a
// one-element array.
Json text_or_null(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

// A row whose error is set keeps its other fields too, so the row shape does not depend on
// success.
Json asset_rows(std::span<const portfolio::AssetBalance> assets) {
  auto rows = Json::array();
  for (const auto& asset : assets) {
    // The raw amount goes out as decimal text because it can need up to 39 digits, while a
    // JavaScript number is exact only up to 2^53. The brace list becomes an object because its
    // entries are all pairs that start with a string; one entry of another shape would turn the
    // whole list into an array.
    rows.push_back(Json{
        {"symbol", asset.symbol},
        {"address", text_or_null(asset.address)},
        {"decimals", asset.decimals},
        {"raw", u128_to_decimal(asset.raw)},
        {"amount", asset.amount},
        {"error", text_or_null(asset.error)},
    });
  }
  return rows;
}

}  // namespace

Json status_reply(const wallet::WalletStatus& status) {
  auto accounts = Json::array();
  for (const auto& a : status.accounts) {
    accounts.push_back({{"index", a.index}, {"name", a.name}, {"evm", a.evm}, {"sol", a.sol}});
  }
  // The accounts array is moved into the list, so it must not be read after this statement.
  return {
      {"has_vault", status.has_vault},     {"unlocked", status.unlocked},
      {"usb_present", status.usb_present}, {"usb_mount", text_or_null(status.usb_mount)},
      {"accounts", std::move(accounts)},   {"addresses_verified", status.addresses_verified},
  };
}

Json networks_reply(std::span<const networks::Network> networks) {
  auto out = Json::array();
  for (const auto& n : networks) {
    out.push_back(Json{
        {"id", n.id},
        {"name", n.name},
        {"kind", networks::to_string(n.kind)},
        {"chain_id", n.chain_id},
        {"symbol", n.symbol},
        {"decimals", n.decimals},
        {"explorer", n.explorer},
        {"testnet", n.testnet},
    });
  }
  return out;
}

Json volumes_reply(std::span<const stick::Volume> volumes) {
  auto out = Json::array();
  for (const auto& volume : volumes) {
    // native() hands over the path's own string, so the mount is sent as plain text.
    out.push_back(Json{
        {"name", volume.name},
        {"mount", volume.mount.native()},
        {"removable", volume.removable},
        {"wallets", volume.wallets},
        {"test_folder", volume.test_folder},
    });
  }
  return out;
}

// The result holds its own copy of the phrase and stays readable after the SecureString is gone.
Json phrase_reply(const SecureString& phrase) {
  return Json(std::string(phrase.view()));
}

Json balances_reply(const portfolio::Balances& balances) {
  return Json{
      {"network", balances.network},
      {"address", balances.address},
      {"assets", asset_rows(balances.assets)},
  };
}

Json portfolio_reply(std::span<const portfolio::NetworkHoldings> holdings) {
  auto networks = Json::array();
  for (const auto& held : holdings) {
    // A network that failed still gets its entry, with the reason in "error", so one failure does
    // not hide the other networks.
    networks.push_back(Json{
        {"network", held.network},
        {"address", held.address},
        {"assets", asset_rows(held.assets)},
        {"error", text_or_null(held.error)},
    });
  }
  return networks;
}

Json token_reply(const portfolio::TokenEntry& token) {
  return Json{
      {"network", token.network},
      {"address", token.address},
      {"symbol", token.symbol},
      {"decimals", token.decimals},
  };
}

Json review_reply(const wallet::PreparedReview& prepared) {
  const networks::Network& network = prepared.network;
  const send::ReviewText& text = prepared.text;
  // The review is nested under its own key, which keeps the id needed to refer to the prepared
  // send apart from the text to be shown. Both arms of the token choice are spelled as Json
  // because the conditional operator needs a common type.
  return Json{
      {"id", prepared.id},
      {"review",
       Json{
           {"network", network.id},
           {"network_name", network.name},
           {"chain_id", network.chain_id},
           {"from", text.from},
           {"to", text.to},
           {"asset", text.asset},
           {"asset_address", text_or_null(text.asset_address)},
           {"amount", text.amount},
           {"fee", text.fee},
           {"fee_symbol", text.fee_symbol},
           {"warnings", text.warnings},
           {"token", text.token ? Json{{"mint", text.token->mint},
                                       {"program", text.token->program},
                                       {"decimals", text.token->decimals}}
                                : Json(nullptr)},
           {"notes", text.notes},
       }},
  };
}

Json sent_reply(const send::SentTransaction& sent) {
  return Json{{"hash", sent.hash}, {"explorer_url", sent.explorer_url}};
}

// A null result still counts as success; failures travel as an Error instead of a value.
Json nothing_reply() {
  return Json(nullptr);
}

Json activity_reply(std::span<const activity::Transfer> transfers) {
  auto out = Json::array();
  for (const auto& t : transfers) {
    // The record's id is published as "hash". The block test asks whether a value is present, not
    // whether it is nonzero, so block 0 is sent as 0 and a missing block as null.
    out.push_back(Json{
        {"network", t.network},
        {"account", t.account},
        {"from", t.from},
        {"to", t.to},
        {"asset", t.asset},
        {"asset_address", text_or_null(t.asset_address)},
        {"amount", t.amount},
        {"fee", t.fee},
        {"fee_symbol", t.fee_symbol},
        {"nonce", text_or_null(t.nonce)},
        {"blockhash", text_or_null(t.blockhash)},
        {"hash", t.id},
        {"explorer_url", t.explorer_url},
        {"time", t.time},
        {"state", activity::to_string(t.state)},
        {"block", t.block ? Json(*t.block) : Json(nullptr)},
        {"fee_paid", text_or_null(t.fee_paid)},
        {"final", t.final},
        {"error", text_or_null(t.error)},
        {"replaces", text_or_null(t.replaces)},
        {"replaced_by", text_or_null(t.replaced_by)},
    });
  }
  return out;
}

Json max_sendable_reply(const send::MaxSendable& max) {
  return Json{{"amount", max.amount}, {"symbol", max.symbol}};
}

Json settings_reply(std::uint32_t auto_lock_minutes,
                    std::span<const portfolio::TokenEntry> tokens) {
  auto custom = Json::array();
  // Reusing token_reply keeps these entries identical in shape to the reply for a single token.
  for (const auto& token : tokens) custom.push_back(token_reply(token));
  return Json{{"auto_lock_minutes", auto_lock_minutes}, {"tokens", std::move(custom)}};
}

}  // namespace tollvane::app
