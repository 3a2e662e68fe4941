/*
 * Collects a text document's rows by passing the XML to the common reader with a visitor that
 * keeps only TextString and Barcode elements. Each one is appended as it starts, so the rows
 * follow document order. On a reader failure the rows collected so far are dropped.
 */
#include "api/data/v3004/text_document.hpp"

#include "api/data/common/attributes.hpp"
#include "api/data/v3004/parameters_fiscal.hpp"
#include "util/log.hpp"

namespace tessel_service::api::data::v3004 {

namespace {

class TextDocumentV3004Walk final : public common::XmlVisitor {
 public:
  // Only the element's name decides, not its parent, so a TextString nested at any depth still
  // gives a row.
  void start_element(std::string_view name, common::XmlAttributes attributes) override {
    if (name == "TextString") {
      rows.emplace_back(common::text_attribute(attributes).value_or(""));
    } else if (name == "Barcode") {
      rows.emplace_back(read_marking_code(attributes));
    }
  }

  std::vector<TextDocumentRow> rows;
};

}  // namespace

ApiResult<std::vector<TextDocumentRow>> read_text_document(std::string_view xml) {
  TextDocumentV3004Walk walk;
  if (auto read = common::read_xml(xml, walk); !read) {
    util::log::get(kLogTarget).warn("read xml error: {}", read.error().text);
    return std::unexpected(ApiError::ReadXmlError{});
  }
  return std::move(walk.rows);
}

}  // namespace tessel_service::api::data::v3004
