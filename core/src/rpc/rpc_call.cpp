#include "rpc/rpc_call.hpp"

#include <utility>

#include "base/unicode.hpp"
#include "rpc/http_post.hpp"
#include "rpc/json_text.hpp"

namespace tollvane::rpc {
namespace {

// A node's own words are shown to the user; a node sending megabytes of them
// would stall the window, so only the first kMaxNodeDetailBytes are kept.
std::unexpected<Error> node_failure(std::string_view method, std::string_view detail) {
  const std::string_view kept = cut_at_char_boundary(detail, kMaxNodeDetailBytes);
  return fail(std::string(method) + ": " + std::string(kept) +
              (kept.size() < detail.size() ? "…" : ""));
}

std::unexpected<Error> node_error(std::string_view method, const Json& error) {
  if (error.is_object()) {
    const auto message = error.find("message");
    if (message != error.end() && message->is_string() &&
        !message->get_ref<const std::string&>().empty()) {
      return node_failure(method, message->get_ref<const std::string&>());
    }
  }
  return node_failure(method, error.dump());
}

std::unexpected<Error> http_status(std::string_view method, long status) {
  return fail(std::string(method) + ": HTTP " + std::to_string(status));
}

}  // namespace

Json request_object(std::uint64_t id, std::string_view method, const Json& params) {
  Json request = Json::object();
  request["id"] = id;
  request["jsonrpc"] = "2.0";
  request["method"] = method;
  request["params"] = params;
  return request;
}

std::string request_body(std::string_view method, const Json& params) {
  // Strings the wallet builds are valid UTF-8; should one not be, it goes out
  // with U+FFFD in its place rather than throwing out of a network call.
  return request_object(1, method, params).dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::expected<Json, CallFailure> decode_answer(std::string_view method, Json answer) {
  if (answer.is_object()) {
    if (const auto error = answer.find("error"); error != answer.end()) {
      return std::unexpected(CallFailure{node_error(method, *error).error(), true, *error});
    }
    if (const auto result = answer.find("result"); result != answer.end()) {
      return std::move(*result);
    }
  }
  return std::unexpected(CallFailure{Error(std::string(method) + ": missing result"), false});
}

std::expected<Json, CallFailure> decode_exchange_reply(std::string_view method, long status,
                                                       std::string_view body) {
  const auto unclear = [](std::unexpected<Error> e) {
    return std::unexpected(CallFailure{std::move(e).error(), false});
  };
  if (status >= 400) {
    // Only a readable body can name the node's error; any other reads as empty.
    const bool readable = body.size() <= kMaxErrorBodyBytes && is_valid_utf8(body);
    const auto reply = parse_json_text(readable ? body : std::string_view{});
    if (reply && reply->is_object()) {
      if (const auto error = reply->find("error"); error != reply->end()) {
        // The node's words, but not its refusal: a gateway may answer so after
        // passing the request on.
        return std::unexpected(CallFailure{node_error(method, *error).error(), false, *error});
      }
    }
    return unclear(http_status(method, status));
  }
  if (body.size() > kMaxReplyBytes) {
    return unclear(fail(std::string(method) + ": reply larger than 16 MiB"));
  }
  auto reply = parse_json_text(body);
  if (!reply) return unclear(fail("Failed to read JSON: " + reply.error().message()));
  return decode_answer(method, std::move(*reply));
}

Result<Json> decode_reply(std::string_view method, long status, std::string_view body) {
  auto decoded = decode_exchange_reply(method, status, body);
  if (!decoded) return fail(std::move(decoded).error().error);
  return std::move(*decoded);
}

std::expected<Json, CallFailure> exchange_outcome(std::string_view method,
                                                  const HttpExchange& exchange) {
  const auto unclear = [](std::unexpected<Error> e) {
    return std::unexpected(CallFailure{std::move(e).error(), false});
  };
  switch (exchange.outcome) {
    case HttpExchange::Outcome::kReply:
      return decode_exchange_reply(method, exchange.status, exchange.body);
    case HttpExchange::Outcome::kTooLarge:
      if (exchange.status >= 400) return unclear(http_status(method, exchange.status));
      return unclear(fail(std::string(method) + ": reply larger than 16 MiB"));
    case HttpExchange::Outcome::kNetworkError:
      // Once an error status has arrived, a body that breaks off reads as empty.
      if (exchange.status >= 400) return unclear(http_status(method, exchange.status));
      break;
  }
  return unclear(fail(std::string(method) + ": network error (" + exchange.detail + ")"));
}

std::expected<Json, CallFailure> rpc_exchange(std::string_view url, std::string_view method,
                                              const Json& params) {
  return exchange_outcome(method, post_json(std::string(url), request_body(method, params)));
}

Result<Json> rpc_call(std::string_view url, std::string_view method, const Json& params) {
  auto result = rpc_exchange(url, method, params);
  if (!result) return fail(std::move(result).error().error);
  return std::move(*result);
}

}  // namespace tollvane::rpc
