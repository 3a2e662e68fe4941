#pragma once
// The interface 3.4 check package: the receipt or correction receipt 1C sends as XML, read into
// one record with its positions (goods, text lines, barcodes) in document order. The reader is
// lenient: the root's name is not looked at, unknown elements and attributes are passed over,
// a value that does not parse leaves its field absent. Where two names feed one field the first
// always sets it and the second only fills it while it is absent.
//
// Elements, by exact local name (nesting is not checked, the walk is flat):
//   Parameters, Payments          their attributes into the package, wherever they stand
//   FiscalString                  opens a goods position (one still open is dropped); its end
//                                 appends it
//   TextString, Barcode           append a position at once (so a text line inside a goods
//                                 element comes before that goods position)
//   AgentData, VendorData/PurveyorData  to the open goods position, else to the package
//   GoodCodeData                  only inside a goods position: replaces its product codes when
//                                 at least one known attribute is present
//   FractionalQuantity            only inside a goods position
//   IndustryAttribute             appended to the open goods position's list, else the package's
//   UserAttribute, CustomerDetail, CorrectionData, OperationalAttribute
//                                 the package's, replacing an earlier one
// Malformed XML is logged at warn level under "tessel_service::api::data::v3004" ("read xml
// error: " and the reader's text) and gives ReadXmlError; nothing else fails.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "api/data/sub_elements.hpp"
#include "api/data/v3004/marking_code.hpp"
#include "api/data/v3004/marking_request.hpp"
#include "api/error.hpp"

namespace tessel_service::api::data::v3004 {

using CheckAgentData = AgentData;

// The buyer (CustomerDetail); every text absent when empty.
struct CustomerDetail {
  std::optional<std::string> info;                // Info
  std::optional<std::string> inn;                 // INN
  std::optional<std::string> date_of_birth;       // DateOfBirth
  std::optional<std::string> citizenship;         // Citizenship
  std::optional<std::string> document_type_code;  // DocumentTypeCode (a text, not a number)
  std::optional<std::string> document_data;       // DocumentData
  std::optional<std::string> address;             // Address

  friend bool operator==(const CustomerDetail&, const CustomerDetail&) = default;
};

struct OperationalAttribute {
  std::optional<std::string> date_time;        // DateTime
  std::optional<std::uint32_t> operation_id;   // OperationID
  std::optional<std::string> operation_data;   // OperationData

  friend bool operator==(const OperationalAttribute&, const OperationalAttribute&) = default;
};

// The industry attribute; texts as written, absent when empty.
struct IndustryAttribute {
  std::optional<std::string> identifier_foiv;  // IdentifierFOIV
  std::optional<std::string> document_date;    // DocumentDate
  std::optional<std::string> document_number;  // DocumentNumber
  std::optional<std::string> attribute_value;  // AttributeValue

  friend bool operator==(const IndustryAttribute&, const IndustryAttribute&) = default;
};

// The product codes of one goods position, as written (decoded by the conversion).
struct GoodCodeData {
  std::optional<std::string> not_identified;  // NotIdentified
  std::optional<std::string> ean8;            // EAN8
  std::optional<std::string> ean13;           // EAN13
  std::optional<std::string> itf14;           // ITF14
  std::optional<std::string> gs1_0;           // GS1.0
  std::optional<std::string> gs1_m;           // GS1.M
  std::optional<std::string> kmk;             // KMK
  std::optional<std::string> mi;              // MI
  std::optional<std::string> egais20;         // EGAIS20
  std::optional<std::string> egais30;         // EGAIS30
  std::optional<std::string> f1;
  std::optional<std::string> f2;
  std::optional<std::string> f3;
  std::optional<std::string> f4;
  std::optional<std::string> f5;
  std::optional<std::string> f6;

  friend bool operator==(const GoodCodeData&, const GoodCodeData&) = default;
};

// One goods position; "sets / fills" name pairs as written.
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
  std::optional<CheckAgentData> agent_data;
  std::optional<VendorData> vendor_data;
  std::optional<std::uint32_t> measure_of_quantity;   // MeasureOfQuantity
  std::optional<FractionalQuantity> fractional_quantity;
  std::optional<GoodCodeData> good_code_data;
  std::optional<std::string> marking_code;            // MarkingCode
  std::optional<std::string> country_of_origin;       // CountryOfOrigin
  std::optional<std::string> customs_declaration;     // CustomsDeclaration
  std::optional<std::string> additional_attribute;    // AdditionalAttribute
  std::optional<std::vector<IndustryAttribute>> industry_attributes;

  friend bool operator==(const FiscalString&, const FiscalString&) = default;
};

// A text line (TextString's Text; absent without the attribute, empty kept).
struct TextPosition {
  std::optional<std::string> text;
  friend bool operator==(const TextPosition&, const TextPosition&) = default;
};

using CheckPosition = std::variant<FiscalString, TextPosition, MarkingCode>;

struct CheckPackage {
  std::optional<std::uint64_t> cash;             // Cash
  std::optional<std::uint64_t> electronic;       // ElectronicPayment
  std::optional<std::uint64_t> prepayment;       // PrePayment / AdvancePayment
  std::optional<std::uint64_t> postpayment;      // PostPayment / Credit
  std::optional<std::uint64_t> barter;           // Barter / CashProvision
  std::optional<std::string> cashier_name;       // CashierName; texts absent when empty
  std::optional<std::string> cashier_inn;        // CashierINN / CashierVATIN
  std::optional<std::uint32_t> operation_type;   // OperationType / PaymentType
  std::optional<CorrectionData> correction_data;
  std::optional<std::uint32_t> taxation_system;  // TaxationSystem / TaxVariant
  std::optional<CustomerDetail> customer_detail;
  std::optional<std::string> customer_email;     // CustomerEmail
  std::optional<std::string> customer_phone;     // CustomerPhone
  std::optional<std::string> sender_email;       // SenderEmail
  std::optional<std::string> sale_address;       // SaleAddress / AddressSettle
  std::optional<std::string> sale_location;      // SaleLocation / PlaceSettle
  std::optional<std::string> automat_number;     // AutomatNumber
  std::optional<std::uint32_t> agent_type;       // AgentType / AgentSign
  std::optional<CheckAgentData> agent_data;
  std::optional<VendorData> vendor_data;
  std::optional<UserAttribute> user_attribute;
  std::optional<std::string> additional_attribute;  // AdditionalAttribute
  std::optional<OperationalAttribute> operational_attribute;
  std::optional<std::vector<IndustryAttribute>> industry_attributes;
  std::vector<CheckPosition> positions;

  friend bool operator==(const CheckPackage&, const CheckPackage&) = default;
};

ApiResult<CheckPackage> read_check_package(std::string_view xml);

}  // namespace tessel_service::api::data::v3004
