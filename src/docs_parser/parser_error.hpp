#pragma once
// The failure of reading a fiscal document request: a fixed message for the client and, when the
// body did not fit its kind, the cause (a record read error or a JSON text error).
//
// Causes quote the client's values, so they never go to clients. For logs use log_text() or fmt
// "{}" (both leave every client value out, keeping only its kind).

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <fmt/format.h>

#include "docs_parser/read_error.hpp"

namespace docs_parser {

// The four messages of the FFD 1.05 parse entry, exactly as clients receive them.
inline constexpr std::string_view kNotAnObjectMessage = "В теле запроса должен быть json-объект.";
inline constexpr std::string_view kSeveralDocumentsMessage = "Запрос должен содержать только один документ.";
inline constexpr std::string_view kUnknownKindMessage = "Неизвестный вид документа.";
inline constexpr std::string_view kBadBodyMessage = "Ошибка при разборе тела запроса.";

// JSON text that could not be parsed.
struct JsonTextError {
  std::size_t byte = 0;   // where the parser stopped, counted from 1
  std::string message;    // the parser's description; may quote the input
  std::string safe_text;  // the description without any quoted input

  const std::string& text() const { return message; }
  const std::string& log_text() const { return safe_text; }

  bool operator==(const JsonTextError&) const = default;
};

// Parses JSON text into a value (objects sorted by key bytes, a repeated key keeping its last
// value, integers beyond 64 bits taken as floating-point). Never throws.
std::expected<JsonValue, JsonTextError> parse_json_text(std::string_view text);

struct ParserError {
  using Source = std::variant<ReadError, JsonTextError>;

  std::string msg;               // shown to the client
  std::optional<Source> source;  // the cause; never shown to the client

  // "ParserError { msg: \"...\", source: <cause without client values> }", or "source: None".
  std::string log_text() const;

  bool operator==(const ParserError&) const = default;
};

}  // namespace docs_parser

template <>
struct fmt::formatter<docs_parser::ParserError> : fmt::formatter<std::string_view> {
  auto format(const docs_parser::ParserError& error, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(error.log_text(), ctx);
  }
};
