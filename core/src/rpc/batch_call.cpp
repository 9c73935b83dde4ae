#include "rpc/batch_call.hpp"

#include <cassert>
#include <utility>

#include "rpc/http_post.hpp"
#include "rpc/json_text.hpp"

namespace tollvane::rpc {
namespace {

// The requests of `count` calls as one array; call_at(k) gives the k-th.
template <typename CallAt>
std::string batch_text(std::size_t count, CallAt&& call_at) {
  Json batch = Json::array();
  for (std::size_t k = 0; k < count; ++k) {
    const MethodCall& call = call_at(k);
    batch.push_back(request_object(k + 1, call.method, call.params));
  }
  // As request_body: text the wallet built that is not valid UTF-8 goes out
  // with U+FFFD rather than throwing out of a network call.
  return batch.dump(-1, ' ', false, Json::error_handler_t::replace);
}

CallOutcome unclear(std::string message) {
  return std::unexpected(CallFailure{Error(std::move(message)), false});
}

// The id of an answer when it is one of 1..count.
std::optional<std::size_t> answered_id(const Json& answer, std::size_t count) {
  if (!answer.is_object()) return std::nullopt;
  const auto id = answer.find("id");
  if (id == answer.end() || !id->is_number_unsigned()) return std::nullopt;
  const auto n = id->get<std::uint64_t>();
  if (n < 1 || n > count) return std::nullopt;
  return static_cast<std::size_t>(n - 1);
}

// Calls to one endpoint that travel in one request: a batch, or a single call
// when alone.
struct Trip {
  std::string_view url;
  std::vector<std::size_t> members;  // indexes into the calls
  std::string body;
};

std::vector<Trip> plan_trips(std::span<const Call> calls) {
  std::vector<Trip> trips;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    Trip* open = nullptr;
    for (auto& trip : trips) {
      if (trip.url == calls[i].url && trip.members.size() < kMaxBatchCalls) open = &trip;
    }
    if (open == nullptr) {
      open = &trips.emplace_back(Trip{.url = calls[i].url, .members = {}, .body = {}});
    }
    open->members.push_back(i);
  }
  for (auto& trip : trips) {
    if (trip.members.size() == 1) {
      const MethodCall& call = calls[trip.members.front()].call;
      trip.body = request_body(call.method, call.params);
    } else {
      trip.body = batch_text(trip.members.size(), [&](std::size_t k) -> const MethodCall& {
        return calls[trip.members[k]].call;
      });
    }
  }
  return trips;
}

std::vector<HttpExchange> post_trips(std::span<const Trip> trips) {
  std::vector<HttpRequest> requests;
  requests.reserve(trips.size());
  for (const auto& trip : trips) requests.push_back({.url = trip.url, .body = trip.body});
  return post_json_all(requests);
}

}  // namespace

std::string batch_body(std::span<const MethodCall> calls) {
  return batch_text(calls.size(), [&](std::size_t k) -> const MethodCall& { return calls[k]; });
}

std::optional<std::vector<CallOutcome>> decode_batch_reply(
    std::span<const std::string_view> methods, long status, std::string_view body) {
  if (status >= 400) return std::nullopt;
  std::vector<CallOutcome> outcomes;
  outcomes.reserve(methods.size());
  if (body.size() > kMaxReplyBytes) {
    for (const auto method : methods) {
      outcomes.push_back(unclear(std::string(method) + ": reply larger than 16 MiB"));
    }
    return outcomes;
  }
  // Anything but an array is no batch reply: known before reading it whole.
  const auto first = body.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos || body[first] != '[') return std::nullopt;
  auto reply = parse_json_text(body);
  if (!reply || !reply->is_array()) return std::nullopt;

  // Where each call's answer sits in the reply; several answers to one id
  // make none of them trusted.
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  constexpr std::size_t kTwice = static_cast<std::size_t>(-2);
  std::vector<std::size_t> at(methods.size(), kNone);
  bool any = false;
  for (std::size_t k = 0; k < reply->size(); ++k) {
    const auto id = answered_id((*reply)[k], methods.size());
    if (!id) continue;
    at[*id] = at[*id] == kNone ? k : kTwice;
    any = true;
  }
  if (!any) return std::nullopt;
  for (std::size_t i = 0; i < methods.size(); ++i) {
    const std::string method(methods[i]);
    if (at[i] == kNone) {
      outcomes.push_back(unclear(method + ": no answer in the node's batch reply"));
    } else if (at[i] == kTwice) {
      outcomes.push_back(unclear(method + ": answered more than once in the node's batch reply"));
    } else {
      outcomes.push_back(decode_answer(method, std::move((*reply)[at[i]])));
    }
  }
  return outcomes;
}

std::vector<CallOutcome> exchange_all(std::span<const Call> calls) {
  std::vector<std::optional<CallOutcome>> outcomes(calls.size());
  const auto trips = plan_trips(calls);
  auto exchanges = post_trips(trips);

  // Calls of the batches a node would not answer as batches, asked alone.
  std::vector<Trip> alone;
  for (std::size_t t = 0; t < trips.size(); ++t) {
    const Trip& trip = trips[t];
    HttpExchange& exchange = exchanges[t];
    const bool batch = trip.members.size() > 1;
    if (batch && exchange.outcome == HttpExchange::Outcome::kReply) {
      std::vector<std::string_view> methods;
      for (const std::size_t i : trip.members) methods.push_back(calls[i].call.method);
      auto decoded = decode_batch_reply(methods, exchange.status, exchange.body);
      exchange.body = std::string();
      if (!decoded) {
        for (const std::size_t i : trip.members) {
          alone.push_back(Trip{.url = trip.url,
                               .members = {i},
                               .body = request_body(calls[i].call.method, calls[i].call.params)});
        }
        continue;
      }
      for (std::size_t k = 0; k < trip.members.size(); ++k) {
        outcomes[trip.members[k]] = std::move((*decoded)[k]);
      }
      continue;
    }
    // A single call, or a batch that broke off or ran over its cap: each call
    // ends as it would have alone on the same transfer.
    for (const std::size_t i : trip.members) {
      outcomes[i] = exchange_outcome(calls[i].call.method, exchange);
    }
  }
  if (!alone.empty()) {
    auto replies = post_trips(alone);
    for (std::size_t t = 0; t < alone.size(); ++t) {
      const std::size_t i = alone[t].members.front();
      outcomes[i] = exchange_outcome(calls[i].call.method, replies[t]);
      replies[t].body = std::string();
    }
  }

  std::vector<CallOutcome> out;
  out.reserve(calls.size());
  for (auto& outcome : outcomes) {
    assert(outcome.has_value());
    out.push_back(std::move(*outcome));
  }
  return out;
}

std::size_t CallSet::add(std::string_view url, MethodCall call) {
  calls_.push_back(Call{.url = std::string(url), .call = std::move(call)});
  outcomes_.emplace_back();
  return calls_.size() - 1;
}

void CallSet::send() {
  if (sent_ == calls_.size()) return;
  auto outcomes = exchange_all(std::span(calls_).subspan(sent_));
  for (std::size_t k = 0; k < outcomes.size(); ++k) {
    auto& outcome = outcomes[k];
    if (outcome) {
      outcomes_[sent_ + k].emplace(std::move(*outcome));
    } else {
      outcomes_[sent_ + k].emplace(fail(std::move(outcome).error().error));
    }
  }
  sent_ = calls_.size();
}

Result<Json> CallSet::take(std::size_t index) {
  assert(index < sent_ && outcomes_[index].has_value());
  Result<Json> outcome = std::move(*outcomes_[index]);
  outcomes_[index].reset();
  return outcome;
}

}  // namespace tollvane::rpc
