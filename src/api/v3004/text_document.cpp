/*
 * Turns interface 3.4's text document XML into printable rows and hands printing to the shared
 * helper. Rows keep the table's order: text rows become Text, and marking codes become Barcode,
 * with a missing type left empty. print_text_document passes text_document_rows to the helper as a
 * function pointer, which builds the rows from the request's XML.
 */
#include "api/v3004/text_document.hpp"

#include "api/convert/v3004/base64_text.hpp"
#include "api/data/v3004/text_document.hpp"
#include "api/helpers/text_document.hpp"

namespace tessel_service::api::v3004 {

ApiResult<docs_parser::ffd2::TextDocument> text_document_rows(std::string_view xml) {
  auto rows = data::v3004::read_text_document(xml);
  // A read failure is passed on as is, so the caller replies with the XML parse error (code 10 in
  // the tests).
  if (!rows) return std::unexpected(std::move(rows.error()));
  docs_parser::ffd2::TextDocument document;
  for (auto& row : *rows) {
    if (auto* text = std::get_if<std::string>(&row)) {
      document.rows.emplace_back(docs_parser::ffd2::Text{std::move(*text)});
    } else {
      auto& code = std::get<data::v3004::MarkingCode>(row);
      // A value that does not decode prints as an empty barcode value: Type="QR" ValueBase64="%%%"
      // yields Barcode{"QR", ""}.
      document.rows.emplace_back(docs_parser::ffd2::Barcode{
          code.type.value_or(""), convert::v3004::decode_base64_text(code.value).value_or("")});
    }
  }
  return document;
}

boost::asio::awaitable<std::string> print_text_document(const ServiceContext& context, PrintRequest request) {
  co_return co_await helpers::print_text_document(context, std::move(request.device_id),
                                                  std::move(request.data_xml), &text_document_rows);
}

}  // namespace tessel_service::api::v3004
