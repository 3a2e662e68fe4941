/*
 * Reads the attributes of sub-elements into small records: agent, vendor and barcode data through
 * tables of two names, correction data and user attributes by hand. A row of a two-name table has
 * a name whose value always replaces the field and a name taken only while the field is absent at
 * that moment, whatever their order. Agent and vendor data pass values through
 * common::non_empty_text; barcodes keep every value as given.
 */
#include "api/data/sub_elements.hpp"

#include <string_view>

#include "api/data/common/attributes.hpp"
#include "api/data/common/numbers.hpp"

namespace tessel_service::api::data {

namespace {

// One text field fed by two names: `sets` always sets it, `fills` only an absent field.
template <class Record>
struct TwoNames {
  std::string_view sets;
  std::string_view fills;
  std::optional<std::string> Record::*field;
};

// Every attribute is checked against every row, in document order. For example,
// PayingAgentPhone="1" followed by AgentPhone="2" gives "2", and the reverse order also gives "2".
template <class Record, std::size_t N>
Record read_two_names(common::XmlAttributes attributes, const TwoNames<Record> (&table)[N], bool keep_empty) {
  Record record;
  for (const auto& attribute : attributes) {
    for (const auto& row : table) {
      auto& field = record.*row.field;
      if (attribute.name == row.sets) {
        // With keep_empty set, the text is built from the value even when it is empty; otherwise
        // common::non_empty_text decides the field.
        field = keep_empty ? std::optional<std::string>(std::string(attribute.value)) : common::non_empty_text(attribute.value);
      } else if (attribute.name == row.fills && !field) {
        field = keep_empty ? std::optional<std::string>(std::string(attribute.value)) : common::non_empty_text(attribute.value);
      }
    }
  }
  return record;
}

constexpr TwoNames<AgentData> kAgentNames[] = {
    {"AgentOperation", "PayingAgentOperation", &AgentData::operation},
    {"AgentPhone", "PayingAgentPhone", &AgentData::agent_phone},
    {"PaymentProcessorPhone", "ReceivePaymentsOperatorPhone", &AgentData::payment_processor_phone},
    {"AcquirerOperatorPhone", "MoneyTransferOperatorPhone", &AgentData::transfer_operator_phone},
    {"AcquirerOperatorName", "MoneyTransferOperatorName", &AgentData::transfer_operator_name},
    {"AcquirerOperatorAddress", "MoneyTransferOperatorAddress", &AgentData::transfer_operator_address},
    {"AcquirerOperatorINN", "MoneyTransferOperatorVATIN", &AgentData::transfer_operator_inn},
};

constexpr TwoNames<VendorData> kVendorNames[] = {
    {"VendorPhone", "PurveyorPhone", &VendorData::phone},
    {"VendorName", "PurveyorName", &VendorData::name},
    {"VendorINN", "PurveyorVATIN", &VendorData::inn},
};

constexpr TwoNames<Barcode> kBarcodeNames[] = {
    {"Type", "BarcodeType", &Barcode::type},
    {"Value", "Barcode", &Barcode::value},
};

}  // namespace

AgentData read_agent_data(common::XmlAttributes attributes) { return read_two_names(attributes, kAgentNames, false); }

VendorData read_vendor_data(common::XmlAttributes attributes) { return read_two_names(attributes, kVendorNames, false); }

Barcode read_barcode(common::XmlAttributes attributes) { return read_two_names(attributes, kBarcodeNames, true); }

// A later attribute of the same name replaces an earlier one, and names other than the three are
// passed over. Type goes through parse_u32 and is assigned whatever that returns.
CorrectionData read_correction_data(common::XmlAttributes attributes) {
  CorrectionData record;
  for (const auto& attribute : attributes) {
    if (attribute.name == "Type") record.correction_type = common::parse_u32(attribute.value);
    else if (attribute.name == "Date") record.date = common::non_empty_text(attribute.value);
    else if (attribute.name == "Number") record.number = common::non_empty_text(attribute.value);
  }
  return record;
}

UserAttribute read_user_attribute(common::XmlAttributes attributes) {
  // The name and value found by common::name_value_attributes are moved into the result.
  auto pair = common::name_value_attributes(attributes);
  return {std::move(pair.name), std::move(pair.value)};
}

}  // namespace tessel_service::api::data
