#include "rpc/json_text.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace tollvane::rpc {
namespace {

// "line L, column C" after `consumed` bytes, counted the way the parser counts.
std::string where(std::string_view text, std::size_t consumed) {
  const std::string_view read = text.substr(0, consumed);
  const std::size_t line = 1 + static_cast<std::size_t>(std::ranges::count(read, '\n'));
  const std::size_t last_newline = read.rfind('\n');
  const std::size_t column =
      last_newline == std::string_view::npos ? read.size() : read.size() - last_newline - 1;
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// Bytes up to and including the bracket that opens level kMaxJsonDepth + 1.
std::size_t too_deep_end(std::string_view text) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonDepth) return i + 1;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return text.size();
}

// Builds the value like the library's own parser, but stops at kMaxJsonDepth
// and keeps the failure for a message of our own.
class Builder final : public nlohmann::json_sax<Json> {
 public:
  explicit Builder(std::string_view text) : text_(text) {}

  bool null() override { return place(nullptr) != nullptr; }
  bool boolean(bool v) override { return place(v) != nullptr; }
  bool number_integer(number_integer_t v) override { return place(v) != nullptr; }
  bool number_unsigned(number_unsigned_t v) override { return place(v) != nullptr; }
  bool number_float(number_float_t v, const string_t&) override { return place(v) != nullptr; }
  bool string(string_t& v) override { return place(std::move(v)) != nullptr; }
  bool binary(binary_t& v) override { return place(Json::binary(std::move(v))) != nullptr; }

  bool start_object(std::size_t) override { return open(Json::object()); }
  bool key(string_t& k) override {
    member_ = &(*open_.back())[std::move(k)];
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_array() override { return close(); }

  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::json::exception& e) override {
    if (dynamic_cast<const nlohmann::json::parse_error*>(&e) != nullptr) {
      std::string what = e.what();
      // Drop the library's "[json.exception.parse_error.101] " tag, and the
      // "last read" fragment, which quotes the reply.
      if (what.starts_with("[json.exception.")) what.erase(0, what.find("] ") + 2);
      if (const auto cut = what.find("; last read: '"); cut != std::string::npos) what.resize(cut);
      error_ = std::move(what);
    } else {
      // The only other fault in JSON text is a number too large for a double;
      // the library's text quotes the number.
      error_ = "parse error at " + where(text_, position) + ": number overflow";
    }
    return false;
  }

  [[nodiscard]] Result<Json> finish(bool parsed) && {
    if (too_deep_) {
      return fail("parse error at " + where(text_, too_deep_end(text_)) + ": nesting deeper than " +
                  std::to_string(kMaxJsonDepth) + " levels");
    }
    if (!parsed) return fail(std::move(error_));
    return std::move(root_);
  }

 private:
  template <typename Value>
  Json* place(Value&& value) {
    if (open_.empty()) {
      root_ = Json(std::forward<Value>(value));
      return &root_;
    }
    Json& parent = *open_.back();
    if (parent.is_array()) {
      parent.emplace_back(std::forward<Value>(value));
      return &parent.back();
    }
    *member_ = Json(std::forward<Value>(value));
    return member_;
  }

  bool open(Json container) {
    if (open_.size() == kMaxJsonDepth) {
      too_deep_ = true;
      return false;
    }
    open_.push_back(place(std::move(container)));
    return true;
  }

  bool close() {
    open_.pop_back();
    return true;
  }

  std::string_view text_;
  Json root_;
  std::vector<Json*> open_;  // containers still open, innermost last
  Json* member_ = nullptr;   // the object member the next value fills
  bool too_deep_ = false;
  std::string error_;
};

}  // namespace

Result<Json> parse_json_text(std::string_view text) {
  Builder builder(text);
  const bool parsed = Json::sax_parse(text.begin(), text.end(), &builder);
  return std::move(builder).finish(parsed);
}

}  // namespace tollvane::rpc
