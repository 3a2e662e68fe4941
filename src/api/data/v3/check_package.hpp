#pragma once
// The interface 3 check package: the receipt or correction receipt 1C's interface 3 sends as XML,
// read into one record, the rows (goods, text lines, barcodes) in document order. Most values
// have two names, interface 3's and interface 2's older one: the first always sets the field,
// the second only fills it while it is absent (so an empty VATRate, kept as an empty text, is
// not replaced by a later Tax). Nothing is validated beyond the XML.
//
// Elements, by exact local name (the root's name is not looked at; everything else is passed
// over; nesting is not checked):
//   Parameters, Payments          their attributes into the package, wherever they stand
//   FiscalString                  opens a goods row (a row still open is dropped); its end
//                                 appends it
//   AgentData, VendorData/PurveyorData  to the open goods row, else to the package, replacing
//   GoodCodeData                  only inside an open goods row: a usable MarkingCode
//                                 (data::common::base64_text) replaces the row's code; an
//                                 unusable one leaves it as it was
//   TextString, Barcode           append a row at once
//   UserAttribute, CorrectionData the package's, replacing an earlier one
// A goods row still open at the end is dropped. Malformed XML is logged at warn level under
// "tessel_service::api::data::v3" ("read xml error: " and the reader's text) and gives
// ReadXmlError.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "api/data/sub_elements.hpp"
#include "api/error.hpp"
#include "api/data/v3/log_target.hpp"

namespace tessel_service::api::data::v3 {

// One goods row; "sets / fills" name pairs as written.
struct FiscalString {
  std::optional<double> quantity;                     // Quantity
  std::optional<std::uint64_t> price_with_discount;   // PriceWithDiscount
  std::optional<std::uint64_t> amount_with_discount;  // AmountWithDiscount / SumWithDiscount
  std::optional<std::uint64_t> discount_amount;       // DiscountAmount / DiscountSum
  std::optional<std::uint64_t> vat_amount;            // VATAmount / TaxSum
  std::optional<std::uint64_t> excise_amount;         // ExciseAmount
  std::optional<std::string> name;                    // Name, empty kept
  std::optional<std::uint32_t> department;            // Department
  std::optional<std::string> vat_rate;                // VATRate / Tax, empty kept
  std::optional<std::uint32_t> payment_method;        // PaymentMethod / SignMethodCalculation
  std::optional<std::uint32_t> calculation_subject;   // CalculationSubject / SignCalculationObject
  std::optional<std::uint32_t> calculation_agent;     // CalculationAgent / SignSubjectCalculationAgent
  std::optional<AgentData> agent_data;
  std::optional<VendorData> vendor_data;
  std::optional<std::string> measurement_unit;        // MeasurementUnit, empty kept
  std::optional<std::string> marking_code;            // GoodCodeData's MarkingCode, Base64 as given
  std::optional<std::string> country_of_origin;       // CountryOfOrigin
  std::optional<std::string> customs_declaration;     // CustomsDeclaration
  std::optional<std::string> additional_attribute;    // AdditionalAttribute

  friend bool operator==(const FiscalString&, const FiscalString&) = default;
};

// A text line (TextString's Text; empty kept).
struct TextRow {
  std::optional<std::string> text;
  friend bool operator==(const TextRow&, const TextRow&) = default;
};

using CheckRowV3 = std::variant<FiscalString, TextRow, Barcode>;

struct CheckPackageV3 {
  std::optional<std::uint64_t> cash;                // Cash
  std::optional<std::uint64_t> electronic_payment;  // ElectronicPayment
  std::optional<std::uint64_t> prepayment;          // PrePayment / AdvancePayment
  std::optional<std::uint64_t> postpayment;         // PostPayment / Credit
  std::optional<std::uint64_t> barter;              // Barter / CashProvision
  std::optional<std::string> cashier_name;          // CashierName; texts absent when empty
  std::optional<std::string> cashier_inn;           // CashierINN / CashierVATIN
  std::optional<std::uint32_t> operation_type;      // OperationType / PaymentType
  std::optional<CorrectionData> correction_data;
  std::optional<std::uint32_t> taxation_system;     // TaxationSystem / TaxVariant
  std::optional<std::string> customer_info;         // CustomerInfo
  std::optional<std::string> customer_inn;          // CustomerINN
  std::optional<std::string> customer_email;        // CustomerEmail
  std::optional<std::string> customer_phone;        // CustomerPhone
  std::optional<std::string> sender_email;          // SenderEmail
  std::optional<std::string> sale_address;          // SaleAddress / AddressSettle
  std::optional<std::string> sale_location;         // SaleLocation / PlaceSettle
  std::optional<std::uint32_t> agent_type;          // AgentType / AgentSign
  std::optional<AgentData> agent_data;
  std::optional<VendorData> vendor_data;
  std::optional<UserAttribute> user_attribute;
  std::optional<std::string> additional_attribute;  // AdditionalAttribute
  std::vector<CheckRowV3> rows;

  friend bool operator==(const CheckPackageV3&, const CheckPackageV3&) = default;
};

ApiResult<CheckPackageV3> read_check_package(std::string_view xml);

}  // namespace tessel_service::api::data::v3
