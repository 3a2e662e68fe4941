#pragma once
// The small sub-elements the check packages share (interfaces 3 and 3.4, and the interface 3
// text document): the paying agent's data, the supplier's data, the correction basis, a user
// attribute (data::common::name_value_attributes) and barcode lines.
//
// Interface 3 names most attributes differently from interfaces 2 and 3.4 (AgentPhone and
// PayingAgentPhone, VendorINN and PurveyorVATIN). The readers take both: going through the
// attributes once, in document order, the interface 3 name always sets its field (an empty value
// clears an empty-absent field), the other name fills it only while it is absent. With both
// names non-empty the interface 3 value ends in the field whatever the order; a package using
// either set of names alone reads the same. Unknown names are ignored; nothing here fails.

#include <cstdint>
#include <optional>
#include <string>

#include "api/data/common/xml_reader.hpp"

namespace tessel_service::api::data {

// The paying agent's data; every text is absent when empty.
struct AgentData {
  std::optional<std::string> operation;                  // AgentOperation / PayingAgentOperation
  std::optional<std::string> agent_phone;                // AgentPhone / PayingAgentPhone
  std::optional<std::string> payment_processor_phone;    // PaymentProcessorPhone / ReceivePaymentsOperatorPhone
  std::optional<std::string> transfer_operator_phone;    // AcquirerOperatorPhone / MoneyTransferOperatorPhone
  std::optional<std::string> transfer_operator_name;     // AcquirerOperatorName / MoneyTransferOperatorName
  std::optional<std::string> transfer_operator_address;  // AcquirerOperatorAddress / MoneyTransferOperatorAddress
  std::optional<std::string> transfer_operator_inn;      // AcquirerOperatorINN / MoneyTransferOperatorVATIN

  friend bool operator==(const AgentData&, const AgentData&) = default;
};

// The supplier's data (VendorData or PurveyorData); every text is absent when empty.
struct VendorData {
  std::optional<std::string> phone;  // VendorPhone / PurveyorPhone
  std::optional<std::string> name;   // VendorName / PurveyorName
  std::optional<std::string> inn;    // VendorINN / PurveyorVATIN

  friend bool operator==(const VendorData&, const VendorData&) = default;
};

// The basis of a correction receipt.
struct CorrectionData {
  std::optional<std::uint32_t> correction_type;  // Type, the integer rule (absent when it does not parse)
  std::optional<std::string> date;               // Date, absent when empty
  std::optional<std::string> number;             // Number, absent when empty

  friend bool operator==(const CorrectionData&, const CorrectionData&) = default;
};

// An additional attribute of the user (Name, Value; each absent when empty).
struct UserAttribute {
  std::optional<std::string> name;
  std::optional<std::string> value;

  friend bool operator==(const UserAttribute&, const UserAttribute&) = default;
};

// One barcode line; empty texts stay empty.
struct Barcode {
  std::optional<std::string> type;   // Type / BarcodeType
  std::optional<std::string> value;  // Value / Barcode

  friend bool operator==(const Barcode&, const Barcode&) = default;
};

AgentData read_agent_data(common::XmlAttributes attributes);
VendorData read_vendor_data(common::XmlAttributes attributes);
CorrectionData read_correction_data(common::XmlAttributes attributes);
UserAttribute read_user_attribute(common::XmlAttributes attributes);
Barcode read_barcode(common::XmlAttributes attributes);

}  // namespace tessel_service::api::data
