/*
 * Reads the interface 2 cashier table by walking the XML once and copying CashierName and
 * CashierVATIN from each Parameters element into one record, so a later element overwrites an
 * earlier one attribute by attribute.
 */
#include "api/data/v2/cashier.hpp"

#include "api/data/common/attributes.hpp"
#include "util/log.hpp"

namespace tessel_service::api::data::v2 {

namespace {

// Maps an empty value to absent, which is how an empty attribute clears a field set earlier.
std::optional<std::string> cashier_value(std::string_view value) {
  return value.empty() ? std::nullopt : std::optional<std::string>(value);
}

class CashierV2Walk final : public common::XmlVisitor {
 public:
  void start_element(std::string_view name, common::XmlAttributes attributes) override {
    if (name != "Parameters") return;
    for (const auto& attribute : attributes) {
      if (attribute.name == "CashierName") {
        record.cashier_name = cashier_value(attribute.value);
      } else if (attribute.name == "CashierVATIN") {
        record.cashier_vatin = cashier_value(attribute.value);
      }
    }
  }

  CashierV2 record;
};

}  // namespace

ApiResult<CashierV2> read_cashier(std::string_view xml) {
  CashierV2Walk walk;
  // The record is returned only when the whole text parsed; a partly walked record is discarded.
  if (auto read = common::read_xml(xml, walk); !read) {
    util::log::get(kLogTarget).warn("read xml error: {}", read.error().text);
    return std::unexpected(ApiError::ReadXmlError{});
  }
  return std::move(walk.record);
}

}  // namespace tessel_service::api::data::v2
