#pragma once
// Interface 3.4's text document table ("data_xml" of "printTextDocument"): every "TextString"
// (its "Text", empty when missing) and every "Barcode" (read_marking_code), wherever they stand,
// in document order; everything else is passed over.

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "api/data/v3004/marking_code.hpp"
#include "api/error.hpp"

namespace tessel_service::api::data::v3004 {

using TextDocumentRow = std::variant<std::string, MarkingCode>;  // a text line or a barcode

// The rows, or ReadXmlError for malformed XML (an empty text included), logged at warn level
// ("read xml error: " and the reader's text) under "tessel_service::api::data::v3004".
ApiResult<std::vector<TextDocumentRow>> read_text_document(std::string_view xml);

}  // namespace tessel_service::api::data::v3004
