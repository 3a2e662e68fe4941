#pragma once
// The cause of a failed record read: what kind of fault, what was found and what was expected.
//
// Two renderings exist. text() is the exact cause text ("invalid type: string \"5\", expected
// u32"); it quotes the client's values and therefore goes neither to clients nor to logs. The
// formatter (fmt "{}") and log_text() give the same sentence with every found value reduced to
// its kind ("invalid type: string, expected u32"), which is what log lines use.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace docs_parser {

// A parsed JSON value: objects are maps sorted by key bytes (a repeated key keeps its last
// value); numbers are unsigned 64-bit, signed 64-bit or floating-point.
using JsonValue = nlohmann::json;

// A JSON value met where another one was expected, kept as far as the cause text needs it.
struct Unexpected {
  enum class Kind : std::uint8_t { null, boolean, unsigned_integer, signed_integer, floating, string, sequence, map, bytes };

  Kind kind = Kind::null;
  bool boolean = false;
  std::uint64_t unsigned_integer = 0;
  std::int64_t signed_integer = 0;
  double floating = 0.0;
  std::string string;

  static Unexpected of(const JsonValue& value);

  // "boolean `true`", "integer `5`", "floating point `2.0`", "string \"x\"", "sequence", "map",
  // "null".
  std::string text() const;
  // The same without the value: "boolean", "integer", "floating point", "string", ...
  std::string_view kind_name() const;

  bool operator==(const Unexpected&) const = default;
};

class ReadError {
 public:
  enum class Kind : std::uint8_t {
    invalid_type,    // "invalid type: <found>, expected <expected>"
    invalid_value,   // "invalid value: <found>, expected <expected>"
    invalid_length,  // "invalid length <n>, expected <expected>"
    missing_field,   // "missing field `<key>`"
    custom,          // a fixed message of the program's own (never client data)
  };

  static ReadError invalid_type(const JsonValue& found, std::string expected);
  static ReadError invalid_value(const JsonValue& found, std::string expected);
  static ReadError invalid_length(std::size_t length, std::string expected);
  static ReadError missing_field(std::string_view key);
  static ReadError custom(std::string message);

  Kind kind() const { return kind_; }
  const Unexpected& found() const { return found_; }
  std::size_t length() const { return length_; }
  // The expectation ("u32", "struct OpenShift", ...), the missing key, or the custom message.
  const std::string& expected() const { return expected_; }

  // The exact cause text, client values included. Not for clients, not for logs.
  std::string text() const;
  // The cause text with found values reduced to their kind: safe to log.
  std::string log_text() const;

  bool operator==(const ReadError&) const = default;

 private:
  Kind kind_ = Kind::custom;
  Unexpected found_;
  std::size_t length_ = 0;
  std::string expected_;
};

}  // namespace docs_parser

template <>
struct fmt::formatter<docs_parser::ReadError> : fmt::formatter<std::string_view> {
  auto format(const docs_parser::ReadError& error, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(error.log_text(), ctx);
  }
};
