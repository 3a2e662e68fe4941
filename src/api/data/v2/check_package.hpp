#pragma once
// The interface 2 check package: the receipt 1C's interface 2 sends as XML, read into one record
// that holds every value the service uses, the rows (goods, text lines, barcodes) in document
// order. Nothing is validated beyond the XML: a missing, empty (where empty means absent) or
// unreadable value is absent, and the receipt operation and its conversion decide what it means.
//
// Elements, by exact local name (the root's name is not looked at; unknown elements, all
// element text and unlisted attributes are passed over; nesting is not checked):
//   Parameters, Payments   their attributes into the package; a later element overwrites each
//                          field whose attribute it carries (an empty or unreadable value
//                          clearing it)
//   FiscalString           opens a goods row (a row still open is dropped); its end appends it
//   AgentData, PurveyorData  to the open goods row, else to the package, replacing an earlier one
//   GoodCodeData           only inside an open goods row: its MarkingCode (kept only when usable
//                          Base64, data::common::base64_text) replaces the row's marking code; a
//                          row left with a marking code keeps none of the element's other values,
//                          otherwise they become its good_code_data
//   TextString, Barcode    append a row at once (before a goods row still open)
//   UserAttribute          the package's user attribute, replacing an earlier one
// A goods row still open at the end is dropped. Malformed XML is logged at warn level under
// "tessel_service::api::data::v2" ("read xml error: " and the reader's text) and gives
// ReadXmlError.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "api/data/common/attributes.hpp"
#include "api/data/sub_elements.hpp"
#include "api/error.hpp"
#include "api/data/v2/log_target.hpp"

namespace tessel_service::api::data::v2 {

// The paying agent's data, read from the interface 2 names only (PayingAgentOperation,
// PayingAgentPhone, ReceivePaymentsOperatorPhone, MoneyTransferOperatorPhone,
// MoneyTransferOperatorName, MoneyTransferOperatorAddress, MoneyTransferOperatorVATIN).
using AgentData = data::AgentData;
// The supplier's data (PurveyorPhone, PurveyorName, PurveyorVATIN).
using PurveyorData = data::VendorData;

// The marking of a goods row without a usable marking code; texts absent when empty.
struct GoodCodeData {
  std::optional<std::string> stamp_type;     // StampType
  std::optional<std::string> gtin;           // GTIN
  std::optional<std::string> serial_number;  // SerialNumber or Stamp, the first non-empty

  friend bool operator==(const GoodCodeData&, const GoodCodeData&) = default;
};

// One goods row.
struct FiscalString {
  std::optional<double> quantity;                  // Quantity
  std::optional<std::uint64_t> price_with_discount;  // PriceWithDiscount
  std::optional<std::uint64_t> sum_with_discount;  // SumWithDiscount
  std::optional<std::uint64_t> discount_sum;       // DiscountSum
  std::optional<std::uint64_t> tax_sum;            // TaxSum
  std::optional<std::uint64_t> excise_amount;      // ExciseAmount
  std::optional<std::string> name;                 // Name, empty kept
  std::optional<std::uint32_t> department;         // Department
  std::optional<std::string> tax;                  // Tax, empty kept
  std::optional<std::uint32_t> sign_method_calculation;         // SignMethodCalculation
  std::optional<std::uint32_t> sign_calculation_object;         // SignCalculationObject
  std::optional<std::uint32_t> sign_subject_calculation_agent;  // SignSubjectCalculationAgent
  std::optional<std::string> measurement_unit;     // MeasurementUnit, empty kept
  std::optional<AgentData> agent_data;
  std::optional<PurveyorData> purveyor_data;
  std::optional<std::string> country_of_origin;    // CountryOfOrigin
  std::optional<std::string> customs_declaration;  // CustomsDeclaration
  std::optional<GoodCodeData> good_code_data;
  std::optional<std::string> marking_code;         // GoodCodeData's MarkingCode, Base64 as given
  std::optional<std::string> additional_attribute;  // AdditionalAttribute

  friend bool operator==(const FiscalString&, const FiscalString&) = default;
};

// A text line (TextString's Text; empty kept).
struct TextRow {
  std::optional<std::string> text;
  friend bool operator==(const TextRow&, const TextRow&) = default;
};

// A barcode line (Barcode's BarcodeType and Barcode; empty kept).
using BarcodeRow = common::BarcodeAttributes;

using CheckRow = std::variant<FiscalString, TextRow, BarcodeRow>;

struct CheckPackageV2 {
  std::optional<std::uint64_t> cash;                // Payments Cash
  std::optional<std::uint64_t> electronic_payment;  // Payments ElectronicPayment
  std::optional<std::uint64_t> credit;              // Payments Credit
  std::optional<std::uint64_t> advance_payment;     // Payments AdvancePayment
  std::optional<std::uint64_t> cash_provision;      // Payments CashProvision
  std::optional<std::uint32_t> payment_type;        // Parameters PaymentType
  std::optional<std::uint32_t> tax_variant;         // Parameters TaxVariant
  std::optional<std::string> cashier_name;          // Parameters …, every text absent when empty
  std::optional<std::string> cashier_vatin;
  std::optional<std::string> sender_email;
  std::optional<std::string> customer_email;
  std::optional<std::string> customer_phone;
  std::optional<std::string> customer_info;
  std::optional<std::string> customer_inn;
  std::optional<std::uint32_t> agent_sign;
  std::optional<std::string> address_settle;
  std::optional<std::string> place_settle;
  std::optional<AgentData> agent_data;
  std::optional<PurveyorData> purveyor_data;
  std::optional<std::string> additional_attribute;
  std::optional<UserAttribute> user_attribute;
  std::vector<CheckRow> rows;

  friend bool operator==(const CheckPackageV2&, const CheckPackageV2&) = default;
};

ApiResult<CheckPackageV2> read_check_package(std::string_view xml);

}  // namespace tessel_service::api::data::v2
