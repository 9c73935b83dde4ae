#pragma once
// What a node's answer says about a signed transaction handed to it. The
// transport tells a clean refusal from an outcome it cannot know; the chain
// modules bring the words their nodes use for the cases in between.

#include <expected>
#include <span>
#include <string_view>

#include "base/error.hpp"
#include "base/json.hpp"
#include "rpc/rpc_call.hpp"

namespace tollvane::rpc {

enum class Handover {
  sent,           // the node took it
  already_there,  // the node already holds this very transaction: as good as sent
  unclear,        // it may or may not have gone out
  refused,        // the node never had it and will not take it
};

// A node's words, lower case, looked for in the message and data of its error.
struct NodeWording {
  // This very transaction is already there.
  std::span<const std::string_view> already_there;
  // Something else may hold what the transaction needs (a nonce), and that
  // something may be this transaction itself.
  std::span<const std::string_view> unclear;
};

struct Delivery {
  Handover outcome = Handover::sent;
  Error error{""};  // why it is not `sent`: the node's words or the transport's
};

// A result is `sent`. Words of `already_there` make `already_there` whatever
// the status; otherwise only a JSON-RPC error under a status below 400
// (CallFailure::node_refused) is `refused`, and not when it has words of
// `unclear`. Everything else is `unclear`.
[[nodiscard]] Delivery classify_handover(const std::expected<Json, CallFailure>& answer,
                                         const NodeWording& wording);

}  // namespace tollvane::rpc
