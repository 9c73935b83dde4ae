/*
 * Turns a type-erased record into indented JSON by walking its schema. put_record calls itself for
 * nested records and sends its output to a sink, so the same code can measure the text or append
 * it. write_sized makes both passes for the two record functions, while quote_json appends a
 * single string directly.
 */
#include "vault/json_writer.hpp"

#include <cassert>
#include <charconv>
#include <cstdint>

#include "base/hex.hpp"
#include "base/unicode.hpp"

namespace tollvane::vault {
namespace {

// Sinks: the writer runs once to count bytes and once to append them, so a
// secret never sits in a buffer that has to grow.
struct CountingSink {
  std::size_t size = 0;
  void put(char) { ++size; }
  void put(std::string_view s) { size += s.size(); }
};

template <typename Str>
struct AppendingSink {
  // A reference to the caller's string, which must outlive the sink.
  Str& out;
  void put(char c) { out.push_back(c); }
  void put(std::string_view s) { out.append(s.data(), s.size()); }
};

template <typename Sink>
void put_string(Sink& out, std::string_view s) {
  out.put('"');
  std::size_t i = 0;
  while (i < s.size()) {
    // char may be signed, in which case bytes from 0x80 up would be negative and pass the test
    // below as ASCII.
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"':
          out.put("\\\"");
          break;
        case '\\':
          out.put("\\\\");
          break;
        case '\b':
          out.put("\\b");
          break;
        case '\f':
          out.put("\\f");
          break;
        case '\n':
          out.put("\\n");
          break;
        case '\r':
          out.put("\\r");
          break;
        case '\t':
          out.put("\\t");
          break;
        default:
          if (c < 0x20) {
            const char esc[] = {'\\', 'u', '0', '0', hex_digit(c >> 4), hex_digit(c & 0xF)};
            out.put(std::string_view(esc, sizeof esc));
          } else {
            out.put(static_cast<char>(c));
          }
      }
      ++i;
      continue;
    }
    const std::size_t start = i;
    // Moves i past what it read, which is why the start was saved. A negative result marks
    // ill-formed input, whose bytes are replaced; the loop needs i to advance then too.
    if (next_utf8_char(s, i) >= 0) {
      out.put(s.substr(start, i - start));
    } else {
      out.put("\xEF\xBF\xBD");
    }
  }
  out.put('"');
}

template <typename Sink>
void put_indent(Sink& out, int level) {
  for (int i = 0; i < level; ++i) out.put("  ");
}

template <typename Sink>
void put_record(Sink& out, const RecordSchema& schema, const void* record, int level) {
  out.put("{\n");
  bool first = true;
  for (const FieldSchema& f : schema.fields) {
    // The separator goes before every field but the first, so no comma follows the last one.
    if (!first) out.put(",\n");
    first = false;
    put_indent(out, level + 1);
    put_string(out, f.key);
    out.put(": ");
    switch (f.type) {
      case FieldType::string:
        put_string(out, f.get_string(record));
        break;
      case FieldType::u32:
      case FieldType::u64: {
        // The largest 64-bit value has 20 digits, so to_chars cannot run out of room.
        char buf[24];
        const auto r = std::to_chars(buf, buf + sizeof buf, f.get_number(record));
        out.put(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
        break;
      }
      case FieldType::object:
        put_record(out, *f.nested, f.element(record, 0), level + 1);
        break;
      case FieldType::object_array: {
        const std::size_t n = f.count(record);
        if (n == 0) {
          out.put("[]");
          break;
        }
        out.put("[\n");
        for (std::size_t i = 0; i < n; ++i) {
          if (i != 0) out.put(",\n");
          // Elements sit two levels below the record's own braces: one for the key, one for the
          // array.
          put_indent(out, level + 2);
          put_record(out, *f.nested, f.element(record, i), level + 2);
        }
        out.put('\n');
        put_indent(out, level + 1);
        out.put(']');
        break;
      }
    }
  }
  out.put('\n');
  put_indent(out, level);
  out.put('}');
}

template <typename Str>
void write_sized(Str& out, const RecordSchema& schema, const void* record) {
  CountingSink counter;
  put_record(counter, schema, record, 0);
  // Both passes must see the same unchanged record. With the exact size reserved, the second never
  // reallocates and so leaves no partial copy in freed memory.
  out.reserve(counter.size);
  AppendingSink<Str> sink{out};
  put_record(sink, schema, record, 0);
  assert(out.size() == counter.size);
}

}  // namespace

std::string write_record(const RecordSchema& schema, const void* record) {
  std::string out;
  write_sized(out, schema, record);
  return out;
}

SecureString write_record_secure(const RecordSchema& schema, const void* record) {
  SecureString out;
  write_sized(out.storage(), schema, record);
  return out;
}

std::string quote_json(std::string_view text) {
  std::string out;
  AppendingSink<std::string> sink{out};
  put_string(sink, text);
  return out;
}

}  // namespace tollvane::vault
