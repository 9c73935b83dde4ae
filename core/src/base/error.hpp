#pragma once
// One error type for the whole core: a chain of one-line messages, outermost
// context first. Rendering joins the chain with ": ".

#include <expected>
#include <string>
#include <utility>
#include <vector>

namespace tollvane {

class Error {
 public:
  explicit Error(std::string message) { chain_.push_back(std::move(message)); }

  // Returns this error wrapped in an outer context message.
  [[nodiscard]] Error context(std::string outer) && {
    chain_.insert(chain_.begin(), std::move(outer));
    return std::move(*this);
  }

  // The whole chain, outermost first, joined by ": ".
  [[nodiscard]] std::string message() const {
    std::string out;
    for (const auto& m : chain_) {
      if (!out.empty()) out += ": ";
      out += m;
    }
    return out;
  }

  [[nodiscard]] const std::string& outermost() const { return chain_.front(); }
  [[nodiscard]] const std::vector<std::string>& chain() const { return chain_; }

  friend bool operator==(const Error&, const Error&) = default;

 private:
  std::vector<std::string> chain_;
};

template <typename T>
using Result = std::expected<T, Error>;

// Shorthand for returning a failure from a function that returns Result<T>.
[[nodiscard]] inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected<Error>(Error(std::move(message)));
}

[[nodiscard]] inline std::unexpected<Error> fail(Error error) {
  return std::unexpected<Error>(std::move(error));
}

}  // namespace tollvane
