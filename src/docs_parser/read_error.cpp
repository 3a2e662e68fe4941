/*
 * Turns a failed read into its cause text. Unexpected::of keeps the kind of a JSON value and, for
 * booleans, numbers and strings, the value itself. Unexpected::text() renders kind and value
 * through the two local helpers, while kind_name() renders the kind alone. Each ReadError factory
 * sets kind_ plus only the members that kind uses. text() builds the sentence from found_.text(),
 * length_ and expected_, and log_text() builds it from kind_name(), so the found value is left
 * out.
 */
#include "docs_parser/read_error.hpp"

#include <charconv>
#include <cmath>
#include <utility>

namespace docs_parser {
namespace {

// The found number in plain decimal with the fewest digits that read back the same, and ".0"
// when no point would show: 2.0, 0.5, 10000000000000000.0.
std::string floating_text(double value) {
  // Handled before to_chars, since "inf" contains no point and the step below would turn it into
  // "inf.0".
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Fixed notation can run long: about 309 integer digits near the largest double, or about 326
  // characters for the smallest subnormal.
  char buffer[400];
  // With no precision given, to_chars writes the shortest digits that read back to the same
  // double. Fixed format keeps exponents out, so 1e16 prints as 10000000000000000.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  std::string text(buffer, ec == std::errc{} ? end : buffer);
  // Integral values get the suffix: 31.0 prints as "31" and becomes "31.0", while 1.5 stays "1.5".
  // If to_chars failed, the empty text becomes ".0".
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

// The found text between double quotes, with quote, backslash and control characters escaped so
// that the cause stays on one line.
std::string quote_text(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(c));
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace

Unexpected Unexpected::of(const JsonValue& value) {
  Unexpected found;
  switch (value.type()) {
    case JsonValue::value_t::null:
    case JsonValue::value_t::discarded: found.kind = Kind::null; break;
    case JsonValue::value_t::boolean:
      found.kind = Kind::boolean;
      found.boolean = value.get<bool>();
      break;
    case JsonValue::value_t::number_unsigned:
      found.kind = Kind::unsigned_integer;
      found.unsigned_integer = value.get<std::uint64_t>();
      break;
    case JsonValue::value_t::number_integer:
      found.kind = Kind::signed_integer;
      found.signed_integer = value.get<std::int64_t>();
      break;
    case JsonValue::value_t::number_float:
      found.kind = Kind::floating;
      found.floating = value.get<double>();
      break;
    case JsonValue::value_t::string:
      found.kind = Kind::string;
      found.string = value.get_ref<const std::string&>();
      break;
    // Arrays, objects and binary keep only their kind, so their contents never reach the cause
    // text.
    case JsonValue::value_t::array: found.kind = Kind::sequence; break;
    case JsonValue::value_t::object: found.kind = Kind::map; break;
    case JsonValue::value_t::binary: found.kind = Kind::bytes; break;
  }
  return found;
}

std::string_view Unexpected::kind_name() const {
  switch (kind) {
    case Kind::null: return "null";
    case Kind::boolean: return "boolean";
    case Kind::unsigned_integer:
    // Signed and unsigned integers share one name, so the cause does not tell which one the parser
    // produced.
    case Kind::signed_integer: return "integer";
    case Kind::floating: return "floating point";
    case Kind::string: return "string";
    case Kind::sequence: return "sequence";
    case Kind::map: return "map";
    case Kind::bytes: return "byte array";
  }
  return "null";
}

std::string Unexpected::text() const {
  switch (kind) {
    case Kind::boolean: return fmt::format("boolean `{}`", boolean);
    case Kind::unsigned_integer: return fmt::format("integer `{}`", unsigned_integer);
    case Kind::signed_integer: return fmt::format("integer `{}`", signed_integer);
    case Kind::floating: return fmt::format("floating point `{}`", floating_text(floating));
    case Kind::string: return "string " + quote_text(string);
    // Null, sequence, map and bytes carry no value, so the kind name is the whole text, e.g.
    // "sequence".
    default: return std::string(kind_name());
  }
}

// As the tests use them, invalid_type is for a value of the wrong JSON kind (string "1" for a
// u32). invalid_value is for the right kind out of range (integer -1 for a u32).
ReadError ReadError::invalid_type(const JsonValue& found, std::string expected) {
  ReadError error;
  error.kind_ = Kind::invalid_type;
  error.found_ = Unexpected::of(found);
  error.expected_ = std::move(expected);
  return error;
}

ReadError ReadError::invalid_value(const JsonValue& found, std::string expected) {
  ReadError error;
  error.kind_ = Kind::invalid_value;
  error.found_ = Unexpected::of(found);
  error.expected_ = std::move(expected);
  return error;
}

ReadError ReadError::invalid_length(std::size_t length, std::string expected) {
  ReadError error;
  error.kind_ = Kind::invalid_length;
  error.length_ = length;
  error.expected_ = std::move(expected);
  return error;
}

ReadError ReadError::missing_field(std::string_view key) {
  ReadError error;
  error.kind_ = Kind::missing_field;
  error.expected_ = key;
  return error;
}

ReadError ReadError::custom(std::string message) {
  ReadError error;
  error.kind_ = Kind::custom;
  error.expected_ = std::move(message);
  return error;
}

std::string ReadError::text() const {
  switch (kind_) {
    case Kind::invalid_type: return fmt::format("invalid type: {}, expected {}", found_.text(), expected_);
    case Kind::invalid_value: return fmt::format("invalid value: {}, expected {}", found_.text(), expected_);
    // No colon after "invalid length": one element against CorrectionBase reads "invalid length 1,
    // expected struct CorrectionBase with 2 elements".
    case Kind::invalid_length: return fmt::format("invalid length {}, expected {}", length_, expected_);
    case Kind::missing_field: return fmt::format("missing field `{}`", expected_);
    case Kind::custom: return expected_;
  }
  return expected_;
}

std::string ReadError::log_text() const {
  switch (kind_) {
    case Kind::invalid_type: return fmt::format("invalid type: {}, expected {}", found_.kind_name(), expected_);
    case Kind::invalid_value: return fmt::format("invalid value: {}, expected {}", found_.kind_name(), expected_);
    // The other kinds hold no found value, so their full text is used: the length, the missing key
    // or the program's own message.
    default: return text();
  }
}

}  // namespace docs_parser
