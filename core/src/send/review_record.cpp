/*
 * Lays out a review's texts, together with its network's id, name and chain id, as one JSON
 * object; amounts and fee pass through as already formatted strings.
 */
#include "send/review_record.hpp"

namespace tollvane::send {

Json review_record(const networks::Network& network, const ReviewText& text) {
  return Json{
      {"network", network.id},
      {"network_name", network.name},
      {"chain_id", network.chain_id},
      {"from", text.from},
      {"to", text.to},
      {"asset", text.asset},
      {"asset_address", text.asset_address},
      {"amount", text.amount},
      {"fee", text.fee},
      {"fee_symbol", text.fee_symbol},
      {"warnings", text.warnings},
  };
}

}  // namespace tollvane::send
