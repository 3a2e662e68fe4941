#pragma once
// WriteDocumentRequest: the body of the REST document writes of both format versions.
//
//   {"document": <any JSON value>, "items": [<i64 or null>, ...] | null, "rrn": "<text>" | null}
//   [<document>, <items>, <rrn>]                       the same as an array of exactly three
//
// "document" is required and taken as it stands (the kind's reader judges it; a key repeated
// inside it keeps its last value, as everywhere). "items" and "rrn" may be missing or null
// (absent). Other keys are ignored, a key given twice at the top level is refused, and only
// white space may follow. An element of "items" is an integer from -2^63 to 2^63-1 or null: a
// fraction, a wider number or a text is refused.
//
// The reader depends on the document parser alone (it is a fuzz target's code). Its error texts
// may quote the client's keys: they go to the debug log, never into a reply.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "docs_parser/read_error.hpp"

namespace backend::fiscal {

struct WriteDocumentRequest {
  docs_parser::JsonValue document;
  // One entry per goods item of a receipt: the local catalogue's good id, or absent.
  std::optional<std::vector<std::optional<std::int64_t>>> items;
  // The reference number stored with a receipt.
  std::optional<std::string> rrn;

  friend bool operator==(const WriteDocumentRequest&, const WriteDocumentRequest&) = default;
};

// Reads `body` as a WriteDocumentRequest; on failure a text for the debug log saying why.
std::expected<WriteDocumentRequest, std::string> read_write_document_request(std::string_view body);

}  // namespace backend::fiscal
