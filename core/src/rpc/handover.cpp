#include "rpc/handover.hpp"

#include <algorithm>
#include <string>

#include "base/ascii.hpp"
#include "base/unicode.hpp"

namespace tollvane::rpc {
namespace {

// The error's message and data as one lower-case text; a node may put its
// reason in either.
std::string words_of(const Json& error) {
  if (!error.is_object())
    return ascii_lower(error.dump(-1, ' ', false, Json::error_handler_t::replace));
  std::string text;
  for (const char* key : {"message", "data"}) {
    const auto it = error.find(key);
    if (it == error.end()) continue;
    text += it->is_string() ? it->get_ref<const std::string&>()
                            : it->dump(-1, ' ', false, Json::error_handler_t::replace);
    text += '\n';
  }
  return ascii_lower(text);
}

bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// A phrase counts where a word starts: "known transaction" is not found in
// "unknown transaction type".
bool says_any(const std::string& words, std::span<const std::string_view> phrases) {
  return std::ranges::any_of(phrases, [&](std::string_view phrase) {
    for (auto at = words.find(phrase); at != std::string::npos; at = words.find(phrase, at + 1)) {
      if (at == 0 || !is_word_char(words[at - 1])) return true;
    }
    return false;
  });
}

}  // namespace

Delivery classify_handover(const std::expected<Json, CallFailure>& answer,
                           const NodeWording& wording) {
  if (answer) return {};
  const CallFailure& failure = answer.error();
  if (failure.node_error) {
    const std::string words = words_of(*failure.node_error);
    if (says_any(words, wording.already_there)) {
      return {.outcome = Handover::already_there, .error = failure.error};
    }
    if (failure.node_refused && !says_any(words, wording.unclear)) {
      return {.outcome = Handover::refused, .error = failure.error};
    }
  }
  return {.outcome = Handover::unclear, .error = failure.error};
}

}  // namespace tollvane::rpc
