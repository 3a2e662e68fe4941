#pragma once
// Interface 2's text document table (`data_xml`): every "TextString" (its "Text") and every
// "Barcode" ("BarcodeType", "Barcode"), wherever they stand, in document order, becomes one row;
// a missing attribute is an empty text. "Type" and "Value" are not interface 2's names.

#include <string_view>

#include "api/error.hpp"
#include "docs_parser/ffd2/rows.hpp"

namespace tessel_service::api::data::v2 {

// The rows, or ReadXmlError for malformed XML (an empty text included), logged at warn level
// ("read xml error: " and the reader's text) under "tessel_service::api::data::v2".
ApiResult<docs_parser::ffd2::TextDocument> read_text_document(std::string_view xml);

}  // namespace tessel_service::api::data::v2
