#pragma once
// Reading a fiscal document's JSON text back into a document of either format version: a stored
// row's text (guided by the format hint stored beside it) and a text a client sent without saying
// which version it follows.
//
// These readers know only the document parser's error, so the request-document fuzz target links
// them without the rest of the core; the core's own entry (parse.hpp) wraps the error.
//
// The version rule: "documentFormatVersion" 4 marks FFD 1.2; any other value, or none, FFD 1.05.

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "docs_parser/parser_error.hpp"
#include "kkt_commands/fiscal_document.hpp"

namespace backend::document {

using FiscalDocument = kkt_commands::FiscalDocument;

// The document of `text`. With `hint` 4 the FFD 1.2 reader goes first, otherwise the FFD 1.05
// reader; a document that reads but declares the other version is read again by the other
// reader. Failures: an empty text ("Не указан документ.", no cause), a text that is not JSON
// ("Ошибка при разборе тела запроса." with the JSON error as cause), or the error of the first
// reader that failed (the first reader's failure is final: the other version is not tried).
std::expected<FiscalDocument, docs_parser::ParserError> read_document_text(std::string_view text,
                                                                           std::optional<std::uint32_t> hint);

// The document a client sent in `text`, in whichever version reads; nothing when none does. Never
// fails: each failed attempt is one debug record under "backend::document" ("cannot parse doc4: ",
// "cannot parse doc2: " followed by the parser error without client values).
std::optional<FiscalDocument> parse_request_document(std::string_view text);

}  // namespace backend::document
