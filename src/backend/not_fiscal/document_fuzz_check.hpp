#pragma once
// The body of the not_fiscal_document fuzz target, shared with the regression test that replays
// the kept inputs. It reads one text as a client's non-fiscal document body and traps when a
// promise of the reader or the writer is broken.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "backend/not_fiscal/document.hpp"
#include "docs_parser/parser_error.hpp"
#include "docs_parser/strict_json.hpp"

namespace backend::not_fiscal::fuzz {

inline int not_fiscal_document_one(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto document = NotFiscalDocument::from_json(text);
  if (!document) {
    // A failure always says what went wrong.
    if (document.error().empty()) __builtin_trap();
    return 0;
  }

  // A readable text is one JSON object with the document's kind as its only key, given once.
  const auto strict = docs_parser::parse_strict_json_text(text);
  if (!strict || !strict->value.is_object() || strict->value.size() != 1 || strict->repeats_in("")) __builtin_trap();
  if (!strict->value.contains(std::string(document->name()))) __builtin_trap();
  if (document->index() >= std::size(kKindNames)) __builtin_trap();

  // The written form reads back as the same document and is written again byte for byte.
  const std::string written = document->to_json();
  const auto again = NotFiscalDocument::from_json(written);
  if (!again || !(*again == *document)) __builtin_trap();
  if (again->to_json() != written) __builtin_trap();

  // The written form repeats no key, and its header fields are those write_fields inserts.
  const auto reread = docs_parser::parse_strict_json_text(written);
  if (!reread || !reread->repeated_keys.empty()) __builtin_trap();
  const auto& body = reread->value.at(std::string(document->name()));
  nlohmann::json fields = nlohmann::json::object();
  document->header().write_fields(fields);
  for (const auto& [key, value] : fields.items()) {
    if (!body.contains(key) || body.at(key) != value) __builtin_trap();
  }
  for (const char* key : {"code", "version", "dateTime", "fiscalDriveNumber", "kktRegId", "user", "userInn",
                          "operator", "operatorInn", "shiftNumber"}) {
    if (body.contains(key) != fields.contains(key)) __builtin_trap();
  }
  (void)document->amount();
  return 0;
}

}  // namespace backend::not_fiscal::fuzz
