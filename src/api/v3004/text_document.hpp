#pragma once
// Interface 3.4's "printTextDocument": the text document table's rows printed through the 1C
// text template (helpers/text_document.hpp: connect, id check, no register lock, nothing
// registered), each barcode's Base64 value decoded back to text (empty when it is not Base64 of
// UTF-8).

#include <boost/asio/awaitable.hpp>

#include <string>
#include <string_view>

#include "api/error.hpp"
#include "api/requests.hpp"
#include "api/service_context.hpp"
#include "docs_parser/ffd2/document.hpp"

namespace tessel_service::api::v3004 {

// The print rows of `xml`, or ReadXmlError.
ApiResult<docs_parser::ffd2::TextDocument> text_document_rows(std::string_view xml);

// Reply: null.
boost::asio::awaitable<std::string> print_text_document(const ServiceContext& context, PrintRequest request);

}  // namespace tessel_service::api::v3004
