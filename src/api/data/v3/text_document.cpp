/*
 * Reads interface 3's text document into flat rows by walking the XML with a visitor that appends
 * one row per TextString or Barcode start tag, in document order. read_text_document returns the
 * rows or, after a warning, ReadXmlError.
 */
#include "api/data/v3/text_document.hpp"

#include "api/data/common/attributes.hpp"
#include "api/data/sub_elements.hpp"
#include "api/data/v3/cashier.hpp"
#include "util/log.hpp"

namespace tessel_service::api::data::v3 {

namespace {

class TextDocumentV3Walk final : public common::XmlVisitor {
 public:
  void start_element(std::string_view name, common::XmlAttributes attributes) override {
    if (name == "TextString") {
      document.rows.emplace_back(docs_parser::ffd2::Text{common::text_attribute(attributes).value_or("")});
    } else if (name == "Barcode") {
      // Barcodes go through read_barcode, the same reader the check package uses, and a missing
      // type or value becomes an empty text.
      auto barcode = read_barcode(attributes);
      document.rows.emplace_back(docs_parser::ffd2::Barcode{barcode.type.value_or(""), barcode.value.value_or("")});
    }
  }

  docs_parser::ffd2::TextDocument document;
};

}  // namespace

ApiResult<docs_parser::ffd2::TextDocument> read_text_document(std::string_view xml) {
  TextDocumentV3Walk walk;
  if (auto read = common::read_xml(xml, walk); !read) {
    util::log::get(kLogTarget).warn("read xml error: {}", read.error().text);
    return std::unexpected(ApiError::ReadXmlError{});
  }
  return std::move(walk.document);
}

}  // namespace tessel_service::api::data::v3
