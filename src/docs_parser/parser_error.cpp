/*
 * Turns JSON text into a value without letting exceptions escape, and renders failures for logs
 * without the client's data. A NUL byte is refused before the parser sees the text. A parser
 * exception becomes a JsonTextError holding the full message and a shortened safe text, and
 * ParserError::log_text takes the safe form of whichever cause it holds.
 */
#include "docs_parser/parser_error.hpp"

#include "docs_parser/nul_byte.hpp"

#include <type_traits>

namespace docs_parser {

namespace detail_nul_byte {

std::optional<JsonTextError> nul_byte_error(std::string_view text) {
  const auto nul = text.find('\0');
  if (nul == std::string_view::npos) return std::nullopt;
  // Bytes are counted from 1: the NUL at index 3 of "[1]\0 x" is reported at byte 4. The message
  // quotes no input, so it serves as both texts.
  std::string message = fmt::format("parse error at byte {}: syntax error - a NUL byte is no JSON text", nul + 1);
  return JsonTextError{nul + 1, message, message};
}

}  // namespace detail_nul_byte

std::expected<JsonValue, JsonTextError> parse_json_text(std::string_view text) {
  if (auto error = detail_nul_byte::nul_byte_error(text)) return std::unexpected(std::move(*error));
  try {
    return JsonValue::parse(text.begin(), text.end());
  } catch (const JsonValue::parse_error& e) {
    JsonTextError error{e.byte, e.what(), e.what()};
    // The parser quotes the token it stopped at ("; last read: '...'"): the token may be the
    // client's data, so the loggable text ends before it.
    if (auto cut = error.safe_text.find("; last read:"); cut != std::string::npos) error.safe_text.resize(cut);
    return std::unexpected(std::move(error));
  } catch (const std::exception& e) {
    // Any other exception gets byte 0 and a fixed safe text in place of what().
    return std::unexpected(JsonTextError{0, e.what(), "invalid JSON text"});
  }
}

std::string ParserError::log_text() const {
  std::string cause = "None";
  if (source) {
    // Both cause types provide log_text, so one generic lambda covers the variant.
    cause = std::visit([](const auto& error) -> std::string { return error.log_text(); }, *source);
  }
  return fmt::format("ParserError {{ msg: \"{}\", source: {} }}", msg, cause);
}

}  // namespace docs_parser
