/*
 * Reads an interface 3 check package in one pass. A visitor routes each element by name to a field
 * table or a sub-element reader, and holds the goods row being built in open_ until its end tag.
 * Text and barcode rows are appended at once. In the tables, each value's setting name comes
 * before its kFills filling name, which writes only while the field is still absent.
 */
#include "api/data/v3/check_package.hpp"

#include <algorithm>

#include "api/data/common/attributes.hpp"
#include "api/data/common/xml_reader.hpp"
#include "api/data/field_table.hpp"
#include "util/log.hpp"

namespace tessel_service::api::data::v3 {

namespace {

using Package = CheckPackageV3;
using Row = FiscalString;
constexpr bool kFills = true;

// A setting entry whose value does not parse leaves the field absent, even over a value that a
// filling name wrote earlier. An empty setting text with Empty::absent also leaves the field
// absent, so CashierVATIN can still fill after CashierINN="".
const FieldTable<Package> kParameterFields = {
    {"CashierName", &Package::cashier_name, Empty::absent},
    {"CashierINN", &Package::cashier_inn, Empty::absent},
    {"CashierVATIN", &Package::cashier_inn, Empty::absent, kFills},
    {"OperationType", &Package::operation_type},
    {"PaymentType", &Package::operation_type, Empty::kept, kFills},
    {"TaxationSystem", &Package::taxation_system},
    {"TaxVariant", &Package::taxation_system, Empty::kept, kFills},
    {"CustomerInfo", &Package::customer_info, Empty::absent},
    {"CustomerINN", &Package::customer_inn, Empty::absent},
    {"CustomerEmail", &Package::customer_email, Empty::absent},
    {"CustomerPhone", &Package::customer_phone, Empty::absent},
    {"SenderEmail", &Package::sender_email, Empty::absent},
    {"SaleAddress", &Package::sale_address, Empty::absent},
    {"AddressSettle", &Package::sale_address, Empty::absent, kFills},
    {"SaleLocation", &Package::sale_location, Empty::absent},
    {"PlaceSettle", &Package::sale_location, Empty::absent, kFills},
    {"AgentType", &Package::agent_type},
    {"AgentSign", &Package::agent_type, Empty::kept, kFills},
    {"AdditionalAttribute", &Package::additional_attribute, Empty::absent},
};

// Amounts become hundredths: PrePayment="10" gives 1000, and Cash="0.125" gives 13.
const FieldTable<Package> kPaymentFields = {
    {"Cash", &Package::cash},
    {"ElectronicPayment", &Package::electronic_payment},
    {"PrePayment", &Package::prepayment},
    {"AdvancePayment", &Package::prepayment, Empty::kept, kFills},
    {"PostPayment", &Package::postpayment},
    {"Credit", &Package::postpayment, Empty::kept, kFills},
    {"Barter", &Package::barter},
    {"CashProvision", &Package::barter, Empty::kept, kFills},
};

const FieldTable<Row> kRowFields = {
    {"Quantity", &Row::quantity},
    {"PriceWithDiscount", &Row::price_with_discount},
    {"AmountWithDiscount", &Row::amount_with_discount},
    {"SumWithDiscount", &Row::amount_with_discount, Empty::kept, kFills},
    {"DiscountAmount", &Row::discount_amount},
    {"DiscountSum", &Row::discount_amount, Empty::kept, kFills},
    {"VATAmount", &Row::vat_amount},
    {"TaxSum", &Row::vat_amount, Empty::kept, kFills},
    {"ExciseAmount", &Row::excise_amount},
    {"Name", &Row::name},
    {"Department", &Row::department},
    {"VATRate", &Row::vat_rate},
    {"Tax", &Row::vat_rate, Empty::kept, kFills},
    {"PaymentMethod", &Row::payment_method},
    {"SignMethodCalculation", &Row::payment_method, Empty::kept, kFills},
    {"CalculationSubject", &Row::calculation_subject},
    {"SignCalculationObject", &Row::calculation_subject, Empty::kept, kFills},
    {"CalculationAgent", &Row::calculation_agent},
    {"SignSubjectCalculationAgent", &Row::calculation_agent, Empty::kept, kFills},
    {"MeasurementUnit", &Row::measurement_unit},
    {"CountryOfOrigin", &Row::country_of_origin, Empty::absent},
    {"CustomsDeclaration", &Row::customs_declaration, Empty::absent},
    {"AdditionalAttribute", &Row::additional_attribute, Empty::absent},
};

// Attributes are applied in the reader's order, which is why a filling name before its setting
// name is overwritten, while one after it is ignored.
class PackageReader final : public common::XmlVisitor {
 public:
  void start_element(std::string_view name, common::XmlAttributes attributes) override {
    if (common::is_named(name, "Parameters")) {
      read_fields(package_, attributes, kParameterFields);
    } else if (common::is_named(name, "Payments")) {
      read_fields(package_, attributes, kPaymentFields);
    } else if (common::is_named(name, "FiscalString")) {
      // emplace discards any row still open, so a nested FiscalString replaces its parent, and the
      // parent's end tag later finds nothing open.
      read_fields(open_.emplace(), attributes, kRowFields);
    } else if (common::is_named(name, "AgentData")) {
      (open_ ? open_->agent_data : package_.agent_data) = read_agent_data(attributes);
    } else if (common::is_named(name, "VendorData") || common::is_named(name, "PurveyorData")) {
      (open_ ? open_->vendor_data : package_.vendor_data) = read_vendor_data(attributes);
    } else if (common::is_named(name, "GoodCodeData")) {
      // Outside a goods row the code has no row to go to and is dropped.
      if (!open_) return;
      // An unusable code gives no value, so the row's earlier code stays.
      if (auto code = common::base64_text(common::find_attribute(attributes, "MarkingCode"))) {
        open_->marking_code = std::move(code);
      }
    } else if (common::is_named(name, "TextString")) {
      // Text and barcode rows are appended at their start tag, so inside a FiscalString they land
      // before that goods row.
      package_.rows.emplace_back(TextRow{common::text_attribute(attributes)});
    } else if (common::is_named(name, "Barcode")) {
      package_.rows.emplace_back(read_barcode(attributes));
    } else if (common::is_named(name, "UserAttribute")) {
      package_.user_attribute = read_user_attribute(attributes);
    } else if (common::is_named(name, "CorrectionData")) {
      package_.correction_data = read_correction_data(attributes);
    }
  }

  // The open_ check makes an outer FiscalString's end tag a no-op once a nested one has been
  // appended.
  void end_element(std::string_view name) override {
    if (common::is_named(name, "FiscalString") && open_) {
      package_.rows.emplace_back(std::move(*open_));
      // Resetting sends later AgentData and VendorData back to the package, and keeps GoodCodeData
      // away from a row already appended.
      open_.reset();
    }
  }

  // Only a capacity hint; rows are still appended one by one, so a wrong count changes no result.
  void reserve(std::size_t count) { package_.rows.reserve(count); }
  CheckPackageV3 take() && { return std::move(package_); }

 private:
  CheckPackageV3 package_;
  std::optional<Row> open_;
};

}  // namespace

ApiResult<CheckPackageV3> read_check_package(std::string_view xml) {
  PackageReader reader;
  // The row estimate is taken from the raw text before parsing.
  reader.reserve(common::expected_check_rows(xml));
  if (auto read = common::read_xml(xml, reader); !read) {
    util::log::get(kLogTarget).warn("read xml error: {}", read.error().text);
    return std::unexpected(ApiError::ReadXmlError{});
  }
  return std::move(reader).take();
}

}  // namespace tessel_service::api::data::v3
