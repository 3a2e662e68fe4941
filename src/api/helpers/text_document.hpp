#pragma once
// The text documents of interfaces 2 and 3: the rows 1C sends printed through the template
// "1c/text.ptl" by the register's template print, always (whatever "1c_print_flag" says),
// nothing registered or stored. A rendering, markup or register failure stays the register's
// error (KktError, code 100).

#include <boost/asio/awaitable.hpp>

#include <string>
#include <string_view>

#include "api/error.hpp"
#include "api/service_context.hpp"
#include "docs_parser/ffd2/rows.hpp"

namespace tessel_service::api::helpers {

inline constexpr std::string_view kTextTemplate = "1c/text.ptl";

using TextDocumentReader = ApiResult<docs_parser::ffd2::TextDocument> (*)(std::string_view xml);

// Connect, id check, `read` over `data_xml`, the print form settings, the print. Reply: null.
boost::asio::awaitable<std::string> print_text_document(const ServiceContext& context, std::string device_id,
                                                        std::string data_xml, TextDocumentReader read);

}  // namespace tessel_service::api::helpers
