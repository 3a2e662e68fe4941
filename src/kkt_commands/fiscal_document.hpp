#pragma once
// A fiscal document read back from the register or from the fiscal drive's archive, in the
// record of its format version.

#include <cstdint>
#include <optional>
#include <span>
#include <variant>

#include "docs_parser/ffd2/document.hpp"
#include "docs_parser/ffd4/document.hpp"

namespace kkt_commands {

// An FFD 1.05 or an FFD 1.2 document.
using FiscalDocument = std::variant<docs_parser::ffd2::Document, docs_parser::ffd4::Document>;

// What a document read gives: the document, or nothing when no readable document is held under
// the number asked for.
using ReadDocumentResult = std::optional<FiscalDocument>;

// Reads a whole TLV document: the FFD 1.2 reader when the document declares version 4, the
// FFD 1.05 reader otherwise (also when it declares none). Nothing when the reader recognises no
// document.
ReadDocumentResult parse_fiscal_document(std::span<const std::uint8_t> tlv);

}  // namespace kkt_commands
