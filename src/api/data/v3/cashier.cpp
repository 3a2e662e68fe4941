/*
 * Reads the cashier record by walking the XML with a visitor that copies the attributes of each
 * Parameters element into one InputParametersV3. Later elements overwrite earlier ones field by
 * field. The caller gets the record moved out, or ReadXmlError after a warning.
 */
#include "api/data/v3/cashier.hpp"

#include "api/data/common/attributes.hpp"
#include "util/log.hpp"

namespace tessel_service::api::data::v3 {

namespace {

// Maps an empty attribute value to absent, so a present field always holds a non-empty text.
std::optional<std::string> input_value(std::string_view value) {
  return value.empty() ? std::nullopt : std::optional<std::string>(value);
}

class CashierV3Walk final : public common::XmlVisitor {
 public:
  void start_element(std::string_view name, common::XmlAttributes attributes) override {
    if (name != "Parameters") return;
    for (const auto& attribute : attributes) {
      if (attribute.name == "CashierName") {
        record.cashier_name = input_value(attribute.value);
      } else if (attribute.name == "CashierINN") {
        record.cashier_inn = input_value(attribute.value);
      } else if (attribute.name == "CashierVATIN") {
        // Only fills: an INN already set, from either name, is kept.
        if (!record.cashier_inn) record.cashier_inn = input_value(attribute.value);
      } else if (attribute.name == "SaleAddress") {
        record.sale_address = input_value(attribute.value);
      } else if (attribute.name == "SaleLocation") {
        record.sale_location = input_value(attribute.value);
      }
    }
  }

  InputParametersV3 record;
};

}  // namespace

ApiResult<InputParametersV3> read_cashier(std::string_view xml) {
  CashierV3Walk walk;
  if (auto read = common::read_xml(xml, walk); !read) {
    util::log::get(kLogTarget).warn("read xml error: {}", read.error().text);
    return std::unexpected(ApiError::ReadXmlError{});
  }
  return std::move(walk.record);
}

}  // namespace tessel_service::api::data::v3
