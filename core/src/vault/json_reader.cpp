/*
 * Fills a type-erased record from JSON text in one pass, without building a document tree. The
 * nlohmann parser calls Reader for each token; Reader keeps a stack with one Frame per open object
 * or array, and slot() reads the top frame to tell where the next value belongs. Values are stored
 * through the schema's accessors as they arrive, so an error found late leaves earlier fields
 * already written. Each callback returns false to stop the parse, with the reason left in error_
 * for run() to return.
 */
#include "vault/json_reader.hpp"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <new>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/secure.hpp"
#include "vault/json_writer.hpp"

namespace tollvane::vault {
namespace {

// SAX callbacks carry no position, so the reader counts the bytes the lexer has
// taken. The forward category makes std::advance step with ++.
class CountingIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator() = default;
  // Copies share one counter, so only the copy the lexer reads through may advance. The end
  // iterator gets a null counter and must never be incremented.
  CountingIterator(const char* p, std::size_t* consumed) : p_(p), consumed_(consumed) {}

  reference operator*() const { return *p_; }
  CountingIterator& operator++() {
    ++p_;
    ++*consumed_;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator old = *this;
    ++*this;
    return old;
  }
  // Compares positions only: the begin and end iterators carry different counter pointers, yet
  // must be equal once the text is used up.
  friend bool operator==(const CountingIterator& a, const CountingIterator& b) {
    return a.p_ == b.p_;
  }

 private:
  const char* p_ = nullptr;
  std::size_t* consumed_ = nullptr;
};

const char* describe(FieldType type) {
  switch (type) {
    case FieldType::string:
      return "a string";
    case FieldType::u32:
      return "an unsigned 32-bit integer";
    case FieldType::u64:
      return "an unsigned 64-bit integer";
    case FieldType::object:
      return "an object";
    case FieldType::object_array:
      return "an array of objects";
  }
  return "";
}

// number_other covers negative numbers and those with a fraction or exponent. It is apart from
// number_unsigned so that scalar() can tell a bad value in a number field from a wrong type.
enum class Token { null, boolean, number_unsigned, number_other, string, object, array };

class Reader {
 public:
  Reader(std::string_view text, const RecordSchema& schema, void* record)
      : text_(text), schema_(schema), record_(record) {}

  [[nodiscard]] Result<void> run() {
    const char* begin = text_.data();
    // strict makes anything but white space after the closing brace an error, so a second value
    // cannot follow the record.
    const bool ok = nlohmann::json::sax_parse(CountingIterator(begin, &consumed_),
                                              CountingIterator(begin + text_.size(), nullptr), this,
                                              nlohmann::json::input_format_t::json,
                                              /*strict=*/true);
    if (ok) return {};
    if (!error_) return fail("invalid JSON");
    return fail(std::move(*error_));
  }

  // nlohmann SAX interface.
  bool null() { return scalar(Token::null); }
  bool boolean(bool) { return scalar(Token::boolean); }
  bool number_integer(std::int64_t) { return scalar(Token::number_other); }  // has a minus sign
  bool number_float(double, const std::string&) { return scalar(Token::number_other); }
  // A u32 field takes up to 4294967295; 4294967296 is refused here, because set_number would cast
  // it down to 0. Elsewhere the number goes to scalar(), which ignores or rejects it.
  bool number_unsigned(std::uint64_t value) {
    const Slot s = slot();
    if (s.kind == Slot::member &&
        (s.field->type == FieldType::u32 || s.field->type == FieldType::u64)) {
      if (s.field->type == FieldType::u32 && value > std::numeric_limits<std::uint32_t>::max()) {
        return invalid_value(*s.field);
      }
      s.field->set_number(s.target, value);
      return true;
    }
    return scalar(Token::number_unsigned);
  }
  bool string(std::string& value) {
    const Slot s = slot();
    const bool stored = s.kind == Slot::member && s.field->type == FieldType::string;
    if (stored) s.field->set_string(s.target, value);
    // The lexer's buffer may hold a secret; the record now has its own copy.
    secure_wipe(value.data(), value.size());
    // If nothing was stored, scalar() decides: a string under an unknown key passes, any other is
    // a type error. The text is wiped in each case.
    return stored || scalar(Token::string);
  }
  // Never produced by JSON text.
  bool binary(nlohmann::json::binary_t&) { return scalar(Token::null); }

  // Opens a frame for the object. A record frame points at the C++ object to fill, while an
  // ignored frame has no target and only tracks keys, so duplicates are still caught inside
  // skipped values.
  bool start_object(std::size_t) {
    const Slot s = slot();
    switch (s.kind) {
      case Slot::root:
        push(Frame::record, &schema_, record_);
        return true;
      case Slot::ignored:
        push(Frame::ignored_object);
        return true;
      case Slot::member:
        if (s.field->type != FieldType::object) return invalid_type(s, Token::object);
        push(Frame::record, s.field->nested, s.field->open(s.target));
        return true;
      case Slot::element:
        // open() appends an element and returns its address. A later append may move the elements,
        // but the next one comes only after this element's frame is popped, so the pointer stays
        // valid while in use.
        push(Frame::record, s.field->nested, s.field->open(s.target));
        return true;
    }
    return false;
  }

  // Selects the field that the next value goes to. The parser reports a key before its value, and
  // slot() relies on the choice made here.
  bool key(std::string& name) {
    Frame& top = stack_.back();
    if (!top.keys.insert(name).second) {
      return error("duplicate field " + quote_json(name), last_byte());
    }
    if (top.kind == Frame::record) {
      // Cleared first, so an unknown key does not inherit the previous key's field and its value
      // is ignored.
      top.field = nullptr;
      for (const FieldSchema& f : top.schema->fields) {
        if (f.key == name) top.field = &f;
      }
    }
    return true;
  }

  // Requires every schema key to have been seen. With several missing, the first in schema order
  // is reported, at the closing brace just read. Ignored objects have no schema to check.
  bool end_object() {
    const Frame& top = stack_.back();
    if (top.kind == Frame::record) {
      for (const FieldSchema& f : top.schema->fields) {
        if (!top.keys.contains(std::string(f.key))) {
          return error("missing field " + quote_json(f.key), last_byte());
        }
      }
    }
    stack_.pop_back();
    return true;
  }

  bool start_array(std::size_t) {
    const Slot s = slot();
    if (s.kind == Slot::ignored) {
      push(Frame::ignored_array);
      return true;
    }
    if (s.kind == Slot::member && s.field->type == FieldType::object_array) {
      // The target stays the record that owns the array, since open() does the appending on that
      // owner. An empty array makes no open() call and leaves the vector as it was.
      push(Frame::record_array, s.field->nested, s.target, s.field);
      return true;
    }
    return invalid_type(s, Token::array);
  }

  bool end_array() {
    stack_.pop_back();
    return true;
  }

  // Called by the parser for malformed JSON. Its message already holds a line and column, so the
  // text goes into error_ directly and not through error(), which would add a second position.
  bool parse_error(std::size_t, const std::string& last_token,
                   const nlohmann::detail::exception& ex) {
    std::string message = ex.what();
    // Drop the "[json.exception.parse_error.101] " tag.
    if (!message.empty() && message.front() == '[') {
      if (const auto end = message.find("] "); end != std::string::npos) message.erase(0, end + 2);
    }
    // The lexer quotes the bad token, which may be part of a secret.
    std::string quoted = "; last read: '" + last_token + "'";
    // Wiped before erase, since erasing only shifts the tail down and could leave bytes of the
    // token in the buffer.
    if (const auto at = message.find(quoted); at != std::string::npos) {
      secure_wipe(message.data() + at, quoted.size());
      message.erase(at, quoted.size());
    }
    secure_wipe(quoted.data(), quoted.size());
    error_.emplace(std::move(message));
    return false;
  }

 private:
  // One open object or array. Which members count depends on kind, and field changes with each key
  // of a record but stays fixed for a record_array.
  struct Frame {
    enum Kind { record, record_array, ignored_object, ignored_array } kind = record;
    const RecordSchema* schema = nullptr;  // record; record_array: the element's
    void* target = nullptr;                // record; record_array: the array's owner
    // record: the field whose value comes next (nullptr: an unknown key);
    // record_array: the array's own field.
    const FieldSchema* field = nullptr;
    std::unordered_set<std::string> keys;  // objects: the keys seen so far
  };

  // Adding a frame may move the whole stack, so a reference to an older Frame must not be used
  // after this call. Slot holds copies of the pointers for that reason and can be passed on.
  void push(Frame::Kind kind, const RecordSchema* schema = nullptr, void* target = nullptr,
            const FieldSchema* field = nullptr) {
    Frame& f = stack_.emplace_back();
    f.kind = kind;
    f.schema = schema;
    f.target = target;
    f.field = field;
  }

  // Where the value now starting belongs.
  struct Slot {
    enum Kind { root, ignored, member, element } kind;
    const FieldSchema* field = nullptr;
    void* target = nullptr;
  };

  // Reads the state without changing it, so one value may ask more than once, as number_unsigned()
  // does before calling scalar(). An empty stack means that the outermost value is starting.
  [[nodiscard]] Slot slot() const {
    if (stack_.empty()) return {.kind = Slot::root};
    const Frame& top = stack_.back();
    switch (top.kind) {
      case Frame::record:
        if (top.field == nullptr) return {.kind = Slot::ignored};
        return {.kind = Slot::member, .field = top.field, .target = top.target};
      case Frame::record_array:
        return {.kind = Slot::element, .field = top.field, .target = top.target};
      case Frame::ignored_object:
      case Frame::ignored_array:
        return {.kind = Slot::ignored};
    }
    return {.kind = Slot::ignored};
  }

  // A scalar that did not fit where it sits (or is ignored).
  bool scalar(Token token) {
    const Slot s = slot();
    if (s.kind == Slot::ignored) return true;
    // For a u32 field, -1 or 1.5 is a number with a bad value, so it gets the "invalid value"
    // message; true or null is an "invalid type".
    if (s.kind == Slot::member && token == Token::number_other &&
        (s.field->type == FieldType::u32 || s.field->type == FieldType::u64)) {
      return invalid_value(*s.field);
    }
    return invalid_type(s, token);
  }

  bool invalid_type(const Slot& s, Token token) {
    const bool is_number = token == Token::number_unsigned || token == Token::number_other;
    const std::size_t at = is_number ? number_last_byte() : last_byte();
    switch (s.kind) {
      case Slot::root:
        return error("invalid type: expected an object", at);
      case Slot::element:
        return error(
            "invalid type for an element of " + quote_json(s.field->key) + ": expected an object",
            at);
      case Slot::member:
      case Slot::ignored:
        break;
    }
    // Callers deal with ignored slots before coming here, so the slot is a member and its field is
    // not null.
    return error(
        "invalid type for " + quote_json(s.field->key) + ": expected " + describe(s.field->type),
        at);
  }

  bool invalid_value(const FieldSchema& f) {
    return error("invalid value for " + quote_json(f.key) + ": expected " + describe(f.type),
                 number_last_byte());
  }

  // Returns false so that a callback can hand the result straight to the parser, which then stops.
  bool error(std::string message, std::size_t at) {
    error_.emplace(std::move(message) + position(at));
    return false;
  }

  // Index of the last byte of the token just read.
  [[nodiscard]] std::size_t last_byte() const { return consumed_ == 0 ? 0 : consumed_ - 1; }

  // A number ends where a non-digit is seen, and that byte has been taken too.
  [[nodiscard]] std::size_t number_last_byte() const {
    // In {"t":-1} the lexer must take the brace at index 7 to see that the number is over;
    // stepping back gives 6, the digit 1. If the text ends with the number, the last byte is a
    // digit and nothing is subtracted.
    std::size_t at = last_byte();
    const char c = at < text_.size() ? text_[at] : '0';
    if (at > 0 && (c < '0' || c > '9')) --at;
    return at;
  }

  [[nodiscard]] std::string position(std::size_t at) const {
    std::size_t line = 1, line_start = 0;
    for (std::size_t i = 0; i < at && i < text_.size(); ++i) {
      if (text_[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
    }
    return " at line " + std::to_string(line) + " column " + std::to_string(at - line_start + 1);
  }

  std::string_view text_;
  const RecordSchema& schema_;
  void* record_;
  // Bytes taken so far, advanced by the iterators through a pointer to this member; the Reader
  // must therefore stay in place while run() works.
  std::size_t consumed_ = 0;
  std::vector<Frame> stack_;
  std::optional<Error> error_;
};

}  // namespace

Result<void> read_record(std::string_view text, const RecordSchema& schema, void* record) {
  // The parser and the field accessors may throw while allocating; callers get an error result
  // instead. bad_alloc must be caught first, as it is itself a std::exception.
  try {
    Reader reader(text, schema, record);
    return reader.run();
  } catch (const std::bad_alloc&) {
    return fail("out of memory while reading JSON");
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

}  // namespace tollvane::vault
