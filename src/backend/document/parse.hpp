#pragma once
// Reading a stored fiscal document's JSON text back into a document of the right format version,
// and a client's document of either version. The readers themselves live in document_text.hpp;
// this is the core's face of them.

#include <cstdint>
#include <optional>
#include <string_view>

#include "backend/document/document_text.hpp"
#include "backend/error.hpp"

namespace backend::document {

// The document of a stored row: its JSON `text` read with the row's format `hint` (its ffd
// column), as read_document_text() describes. A failure is always the parser's error
// (DocsParserError, reply code 20).
Result<FiscalDocument> parse_document(std::string_view text, std::optional<std::uint32_t> hint);

// parse_request_document(text) (document_text.hpp): the client's document, or nothing.

}  // namespace backend::document
