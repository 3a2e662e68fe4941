#pragma once
// Reading a fiscal document request: one JSON object whose single key is the document kind.

#include <expected>

#include "docs_parser/ffd2/document.hpp"
#include "docs_parser/parser_error.hpp"

namespace docs_parser {

// Reads an FFD 1.05 document from a parsed request body. Checks in this order, the first failing
// one deciding: not an object, or an object without keys -> kNotAnObjectMessage; more than one
// key -> kSeveralDocumentsMessage; a key that is no kind key (compared exactly) ->
// kUnknownKindMessage; the kind's reader fails -> kBadBodyMessage with the reader's cause as
// `source`. `body` is left unchanged.
std::expected<ffd2::Document, ParserError> parse_ffd2(const JsonValue& body);

}  // namespace docs_parser
