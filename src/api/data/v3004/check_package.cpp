/*
 * Reads the 3.4 check package in one pass. A visitor routes each element by name to a field table
 * or a record reader, keeps the goods row under construction in open_ until its end tag, and
 * appends text and barcode positions at once. Setting names come before their kFills filling
 * names, which write only while the field is absent. read_check_package reserves position
 * capacity, runs the walk and moves the package out.
 */
#include "api/data/v3004/check_package.hpp"

#include <algorithm>
#include <utility>

#include "api/data/common/attributes.hpp"
#include "api/data/common/xml_reader.hpp"
#include "api/data/field_table.hpp"
#include "api/data/v3004/parameters_fiscal.hpp"  // kLogTarget
#include "util/log.hpp"

namespace tessel_service::api::data::v3004 {

namespace {

using Package = CheckPackage;
using Goods = FiscalString;
constexpr bool kFills = true;

// Entries without an Empty policy keep an empty text. An Empty::absent setting entry reads an
// empty value as absent, so its filling name can still fill after it.
const FieldTable<Package> kParameterFields = {
    {"CashierName", &Package::cashier_name, Empty::absent},
    {"CashierINN", &Package::cashier_inn, Empty::absent},
    {"CashierVATIN", &Package::cashier_inn, Empty::absent, kFills},
    {"OperationType", &Package::operation_type},
    {"PaymentType", &Package::operation_type, Empty::kept, kFills},
    {"TaxationSystem", &Package::taxation_system},
    {"TaxVariant", &Package::taxation_system, Empty::kept, kFills},
    {"CustomerEmail", &Package::customer_email, Empty::absent},
    {"CustomerPhone", &Package::customer_phone, Empty::absent},
    {"SenderEmail", &Package::sender_email, Empty::absent},
    {"SaleAddress", &Package::sale_address, Empty::absent},
    {"AddressSettle", &Package::sale_address, Empty::absent, kFills},
    {"SaleLocation", &Package::sale_location, Empty::absent},
    {"PlaceSettle", &Package::sale_location, Empty::absent, kFills},
    {"AutomatNumber", &Package::automat_number, Empty::absent},
    {"AgentType", &Package::agent_type},
    {"AgentSign", &Package::agent_type, Empty::kept, kFills},
    {"AdditionalAttribute", &Package::additional_attribute, Empty::absent},
};

const FieldTable<Package> kPaymentFields = {
    {"Cash", &Package::cash},
    {"ElectronicPayment", &Package::electronic},
    {"PrePayment", &Package::prepayment},
    {"AdvancePayment", &Package::prepayment, Empty::kept, kFills},
    {"PostPayment", &Package::postpayment},
    {"Credit", &Package::postpayment, Empty::kept, kFills},
    {"Barter", &Package::barter},
    {"CashProvision", &Package::barter, Empty::kept, kFills},
};

// Here MarkingCode is a plain attribute of the goods row, read as absent when empty, and the unit
// comes from MeasureOfQuantity.
const FieldTable<Goods> kGoodsFields = {
    {"Name", &Goods::name},
    {"Quantity", &Goods::quantity},
    {"PriceWithDiscount", &Goods::price_with_discount},
    {"AmountWithDiscount", &Goods::amount_with_discount},
    {"SumWithDiscount", &Goods::amount_with_discount, Empty::kept, kFills},
    {"DiscountAmount", &Goods::discount_amount},
    {"DiscountSum", &Goods::discount_amount, Empty::kept, kFills},
    {"VATRate", &Goods::vat_rate},
    {"Tax", &Goods::vat_rate, Empty::kept, kFills},
    {"VATAmount", &Goods::vat_amount},
    {"TaxSum", &Goods::vat_amount, Empty::kept, kFills},
    {"ExciseAmount", &Goods::excise_amount},
    {"Department", &Goods::department},
    {"PaymentMethod", &Goods::payment_method},
    {"SignMethodCalculation", &Goods::payment_method, Empty::kept, kFills},
    {"CalculationSubject", &Goods::calculation_subject},
    {"SignCalculationObject", &Goods::calculation_subject, Empty::kept, kFills},
    {"CalculationAgent", &Goods::calculation_agent},
    {"SignSubjectCalculationAgent", &Goods::calculation_agent, Empty::kept, kFills},
    {"MeasureOfQuantity", &Goods::measure_of_quantity},
    {"MarkingCode", &Goods::marking_code, Empty::absent},
    {"CountryOfOrigin", &Goods::country_of_origin, Empty::absent},
    {"CustomsDeclaration", &Goods::customs_declaration, Empty::absent},
    {"AdditionalAttribute", &Goods::additional_attribute, Empty::absent},
};

// Every detail reads an empty value as absent, so a CustomerDetail whose attributes are all empty
// still replaces the earlier record with an all-absent one.
const FieldTable<CustomerDetail> kCustomerFields = {
    {"Info", &CustomerDetail::info, Empty::absent},
    {"INN", &CustomerDetail::inn, Empty::absent},
    {"DateOfBirth", &CustomerDetail::date_of_birth, Empty::absent},
    {"Citizenship", &CustomerDetail::citizenship, Empty::absent},
    {"DocumentTypeCode", &CustomerDetail::document_type_code, Empty::absent},
    {"DocumentData", &CustomerDetail::document_data, Empty::absent},
    {"Address", &CustomerDetail::address, Empty::absent},
};

// Of these, only OperationID keeps an empty text.
const FieldTable<OperationalAttribute> kOperationalFields = {
    {"DateTime", &OperationalAttribute::date_time, Empty::absent},
    {"OperationID", &OperationalAttribute::operation_id},
    {"OperationData", &OperationalAttribute::operation_data, Empty::absent},
};

const FieldTable<IndustryAttribute> kIndustryFields = {
    {"IdentifierFOIV", &IndustryAttribute::identifier_foiv, Empty::absent},
    {"DocumentDate", &IndustryAttribute::document_date, Empty::absent},
    {"DocumentNumber", &IndustryAttribute::document_number, Empty::absent},
    {"AttributeValue", &IndustryAttribute::attribute_value, Empty::absent},
};

// Every code reads an empty value as absent, which lets the GoodCodeData branch detect "nothing
// usable" by comparing with a default record.
const FieldTable<GoodCodeData> kGoodCodeFields = {
    {"NotIdentified", &GoodCodeData::not_identified, Empty::absent},
    {"EAN8", &GoodCodeData::ean8, Empty::absent},
    {"EAN13", &GoodCodeData::ean13, Empty::absent},
    {"ITF14", &GoodCodeData::itf14, Empty::absent},
    {"GS1.0", &GoodCodeData::gs1_0, Empty::absent},
    {"GS1.M", &GoodCodeData::gs1_m, Empty::absent},
    {"KMK", &GoodCodeData::kmk, Empty::absent},
    {"MI", &GoodCodeData::mi, Empty::absent},
    {"EGAIS20", &GoodCodeData::egais20, Empty::absent},
    {"EGAIS30", &GoodCodeData::egais30, Empty::absent},
    {"F1", &GoodCodeData::f1, Empty::absent},
    {"F2", &GoodCodeData::f2, Empty::absent},
    {"F3", &GoodCodeData::f3, Empty::absent},
    {"F4", &GoodCodeData::f4, Empty::absent},
    {"F5", &GoodCodeData::f5, Empty::absent},
    {"F6", &GoodCodeData::f6, Empty::absent},
};

// Sub-elements split three ways: some go to the open row or else to the package, some go only to
// an open row, and some go only to the package.
class CheckPackageReader final : public common::XmlVisitor {
 public:
  void start_element(std::string_view name, common::XmlAttributes attributes) override {
    if (common::is_named(name, "Parameters")) {
      read_fields(package_, attributes, kParameterFields);
    } else if (common::is_named(name, "Payments")) {
      read_fields(package_, attributes, kPaymentFields);
    } else if (common::is_named(name, "FiscalString")) {
      // emplace discards a row still open, so of nested FiscalString elements only the innermost
      // is appended.
      read_fields(open_.emplace(), attributes, kGoodsFields);
    } else if (common::is_named(name, "TextString")) {
      // Positions appended at the start tag come before the goods row they sit in, which is
      // appended only at its end tag.
      package_.positions.emplace_back(TextPosition{common::text_attribute(attributes)});
    } else if (common::is_named(name, "Barcode")) {
      package_.positions.emplace_back(read_marking_code(attributes));
    } else if (common::is_named(name, "AgentData")) {
      (open_ ? open_->agent_data : package_.agent_data) = read_agent_data(attributes);
    } else if (common::is_named(name, "VendorData") || common::is_named(name, "PurveyorData")) {
      (open_ ? open_->vendor_data : package_.vendor_data) = read_vendor_data(attributes);
    } else if (common::is_named(name, "GoodCodeData")) {
      // Codes outside a goods row have nowhere to go and are dropped.
      if (!open_) return;
      // A table of only unknown or empty codes leaves the earlier one in place.
      if (auto codes = read_record<GoodCodeData>(attributes, kGoodCodeFields); codes != GoodCodeData{}) {
        open_->good_code_data = std::move(codes);
      }
    } else if (common::is_named(name, "FractionalQuantity")) {
      // Likewise taken only by an open row and ignored otherwise.
      if (open_) open_->fractional_quantity = read_fractional_quantity(attributes);
    } else if (common::is_named(name, "IndustryAttribute")) {
      // Binds a reference to whichever list applies, creates the list on first use and appends, so
      // repeated IndustryAttribute elements accumulate rather than replace.
      auto& list = open_ ? open_->industry_attributes : package_.industry_attributes;
      if (!list) list.emplace();
      list->push_back(read_record<IndustryAttribute>(attributes, kIndustryFields));
    } else if (common::is_named(name, "UserAttribute")) {
      package_.user_attribute = read_user_attribute(attributes);
    } else if (common::is_named(name, "CustomerDetail")) {
      // CustomerDetail, UserAttribute, CorrectionData and OperationalAttribute each replace any
      // earlier element of the same name.
      package_.customer_detail = read_record<CustomerDetail>(attributes, kCustomerFields);
    } else if (common::is_named(name, "CorrectionData")) {
      package_.correction_data = read_correction_data(attributes);
    } else if (common::is_named(name, "OperationalAttribute")) {
      package_.operational_attribute = read_record<OperationalAttribute>(attributes, kOperationalFields);
    }
  }

  // The open_ check makes an outer FiscalString's end tag a no-op after a nested one was appended.
  void end_element(std::string_view name) override {
    if (common::is_named(name, "FiscalString") && open_) {
      package_.positions.emplace_back(std::move(*open_));
      // Without the reset, later AgentData, VendorData, GoodCodeData, FractionalQuantity and
      // IndustryAttribute would go to a row already appended.
      open_.reset();
    }
  }

  // Capacity hint only; a wrong estimate changes no result.
  void reserve(std::size_t count) { package_.positions.reserve(count); }
  // Rvalue-qualified, so the package is moved out only from a reader being discarded.
  CheckPackage take() && { return std::move(package_); }

 private:
  CheckPackage package_;
  std::optional<Goods> open_;
};

}  // namespace

ApiResult<CheckPackage> read_check_package(std::string_view xml) {
  CheckPackageReader reader;
  // The estimate is taken from the raw text before parsing.
  reader.reserve(common::expected_check_rows(xml));
  if (auto read = common::read_xml(xml, reader); !read) {
    // Same warning text as the interface 3 readers, under the log target taken from
    // parameters_fiscal.hpp.
    util::log::get(kLogTarget).warn("read xml error: {}", read.error().text);
    return std::unexpected(ApiError::ReadXmlError{});
  }
  return std::move(reader).take();
}

}  // namespace tessel_service::api::data::v3004
