#pragma once
// The body of the parse_request_document fuzz target, shared with the regression test that
// replays the kept inputs. It reads one text as a client's document and as a stored one with
// either hint, and traps when the readers disagree or a document does not survive its own
// JSON form.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "backend/document/document_text.hpp"

namespace backend::document::fuzz {

inline std::string request_document_json(const FiscalDocument& document) {
  std::string out;
  std::visit([&](const auto& d) { d.serialize(out); }, document);
  return out;
}

inline int request_document_one(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto request = parse_request_document(text);
  const auto ffd12_first = read_document_text(text, 4);
  const auto ffd105_first = read_document_text(text, std::nullopt);

  if (!request) {
    // Whatever the client's reading refuses, the stored reading refuses with either hint.
    if (ffd12_first || ffd105_first) __builtin_trap();
    // An error always has a message for the client.
    if (ffd12_first.error().msg.empty() || ffd105_first.error().msg.empty()) __builtin_trap();
    return 0;
  }
  // A client's FFD 1.2 document is what the stored reading with hint 4 gives, an FFD 1.05 one
  // what it gives without a hint.
  const auto& agreeing = std::holds_alternative<docs_parser::ffd4::Document>(*request) ? ffd12_first : ffd105_first;
  if (!agreeing || !(*agreeing == *request)) __builtin_trap();

  // The JSON form of the document reads back as a document of the same version and kind.
  const auto again = parse_request_document(request_document_json(*request));
  if (!again || again->index() != request->index()) __builtin_trap();
  const auto kind = [](const FiscalDocument& d) { return std::visit([](const auto& v) { return v.index(); }, d); };
  if (kind(*again) != kind(*request)) __builtin_trap();
  return 0;
}

}  // namespace backend::document::fuzz
