/*
 * Collects a flat list of text and barcode rows by walking the XML once with a visitor that
 * appends one row per matching start tag. read_text_document runs the walk, then either moves the
 * rows out or turns a reader failure into ReadXmlError.
 */
#include "api/data/v2/text_document.hpp"

#include "api/data/common/attributes.hpp"
#include "api/data/v2/cashier.hpp"
#include "util/log.hpp"

namespace tessel_service::api::data::v2 {

namespace {

class TextDocumentV2Walk final : public common::XmlVisitor {
 public:
  void start_element(std::string_view name, common::XmlAttributes attributes) override {
    // Names are compared with ==, not with common::is_named as in the check package readers.
    if (name == "TextString") {
      document.rows.emplace_back(docs_parser::ffd2::Text{common::text_attribute(attributes).value_or("")});
    } else if (name == "Barcode") {
      auto barcode = common::barcode_attributes(attributes);
      document.rows.emplace_back(
          docs_parser::ffd2::Barcode{barcode.barcode_type.value_or(""), barcode.barcode.value_or("")});
    }
  }

  docs_parser::ffd2::TextDocument document;
};

}  // namespace

ApiResult<docs_parser::ffd2::TextDocument> read_text_document(std::string_view xml) {
  TextDocumentV2Walk walk;
  if (auto read = common::read_xml(xml, walk); !read) {
    util::log::get(kLogTarget).warn("read xml error: {}", read.error().text);
    return std::unexpected(ApiError::ReadXmlError{});
  }
  return std::move(walk.document);
}

}  // namespace tessel_service::api::data::v2
