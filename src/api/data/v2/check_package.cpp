/*
 * Reads the interface 2 check package in one pass: a visitor dispatches each start tag by name to
 * a field table or a row-building step, and keeps the goods row being read in open_ until its end
 * tag. Field table entries pair an attribute name with a member; those marked Empty::absent turn
 * an empty value into absent, the rest keep it. Text and barcode rows are appended as soon as they
 * start, goods rows only when they close, which fixes the row order. The package is moved out only
 * after the whole text has parsed.
 */
#include "api/data/v2/check_package.hpp"

#include "api/data/common/xml_reader.hpp"
#include "api/data/field_table.hpp"
#include "util/log.hpp"

namespace tessel_service::api::data::v2 {

namespace {

using Package = CheckPackageV2;
using Row = FiscalString;

const Field<Package> kParameterFields[] = {
    {"PaymentType", &Package::payment_type},
    {"TaxVariant", &Package::tax_variant},
    {"CashierName", &Package::cashier_name, Empty::absent},
    {"CashierVATIN", &Package::cashier_vatin, Empty::absent},
    {"SenderEmail", &Package::sender_email, Empty::absent},
    {"CustomerEmail", &Package::customer_email, Empty::absent},
    {"CustomerPhone", &Package::customer_phone, Empty::absent},
    {"CustomerInfo", &Package::customer_info, Empty::absent},
    {"CustomerINN", &Package::customer_inn, Empty::absent},
    {"AgentSign", &Package::agent_sign},
    {"AddressSettle", &Package::address_settle, Empty::absent},
    {"PlaceSettle", &Package::place_settle, Empty::absent},
    {"AdditionalAttribute", &Package::additional_attribute, Empty::absent},
};

const Field<Package> kPaymentFields[] = {
    {"Cash", &Package::cash},
    {"ElectronicPayment", &Package::electronic_payment},
    {"Credit", &Package::credit},
    {"AdvancePayment", &Package::advance_payment},
    {"CashProvision", &Package::cash_provision},
};

// Name, Tax and MeasurementUnit lack Empty::absent, so an empty text stays an empty string; only
// the last three texts turn empty into absent.
const Field<Row> kRowFields[] = {
    {"Quantity", &Row::quantity},
    {"PriceWithDiscount", &Row::price_with_discount},
    {"SumWithDiscount", &Row::sum_with_discount},
    {"DiscountSum", &Row::discount_sum},
    {"TaxSum", &Row::tax_sum},
    {"ExciseAmount", &Row::excise_amount},
    {"Name", &Row::name},
    {"Department", &Row::department},
    {"Tax", &Row::tax},
    {"SignMethodCalculation", &Row::sign_method_calculation},
    {"SignCalculationObject", &Row::sign_calculation_object},
    {"SignSubjectCalculationAgent", &Row::sign_subject_calculation_agent},
    {"MeasurementUnit", &Row::measurement_unit},
    {"CountryOfOrigin", &Row::country_of_origin, Empty::absent},
    {"CustomsDeclaration", &Row::customs_declaration, Empty::absent},
    {"AdditionalAttribute", &Row::additional_attribute, Empty::absent},
};

// Only the interface 2 names are listed, so AgentPhone and the other interface 3 names are passed
// over here, unlike in read_agent_data.
const Field<AgentData> kAgentFields[] = {
    {"PayingAgentOperation", &AgentData::operation, Empty::absent},
    {"PayingAgentPhone", &AgentData::agent_phone, Empty::absent},
    {"ReceivePaymentsOperatorPhone", &AgentData::payment_processor_phone, Empty::absent},
    {"MoneyTransferOperatorPhone", &AgentData::transfer_operator_phone, Empty::absent},
    {"MoneyTransferOperatorName", &AgentData::transfer_operator_name, Empty::absent},
    {"MoneyTransferOperatorAddress", &AgentData::transfer_operator_address, Empty::absent},
    {"MoneyTransferOperatorVATIN", &AgentData::transfer_operator_inn, Empty::absent},
};

const Field<PurveyorData> kPurveyorFields[] = {
    {"PurveyorPhone", &PurveyorData::phone, Empty::absent},
    {"PurveyorName", &PurveyorData::name, Empty::absent},
    {"PurveyorVATIN", &PurveyorData::inn, Empty::absent},
};

// SerialNumber and Stamp feed one field: the first non-empty of the two in attribute order.
const Field<GoodCodeData> kGoodCodeFields[] = {
    {"StampType", &GoodCodeData::stamp_type, Empty::absent},
    {"GTIN", &GoodCodeData::gtin, Empty::absent},
    {"SerialNumber", &GoodCodeData::serial_number, Empty::absent, true},
    {"Stamp", &GoodCodeData::serial_number, Empty::absent, true},
};

class PackageReader final : public common::XmlVisitor {
 public:
  void start_element(std::string_view name, common::XmlAttributes attributes) override {
    if (name == "Parameters") {
      read_fields(package_, attributes, kParameterFields);
    } else if (name == "Payments") {
      read_fields(package_, attributes, kPaymentFields);
    } else if (name == "FiscalString") {
      // Assigning replaces any row still open: in a FiscalString nested in another, the outer row
      // is dropped and only the inner one is appended.
      open_ = read_record<Row>(attributes, kRowFields);
    } else if (name == "AgentData") {
      // A goods row in progress takes the agent; with none open, the package does, whatever the
      // nesting.
      auto agent = read_record<AgentData>(attributes, kAgentFields);
      (open_ ? open_->agent_data : package_.agent_data) = std::move(agent);
    } else if (name == "PurveyorData") {
      auto purveyor = read_record<PurveyorData>(attributes, kPurveyorFields);
      (open_ ? open_->purveyor_data : package_.purveyor_data) = std::move(purveyor);
    } else if (name == "GoodCodeData") {
      // With no open row there is nowhere to put the marking, so the element is ignored.
      if (!open_) return;
      // base64_text gives absent for a missing or unusable code, so this also clears a code an
      // earlier GoodCodeData set on the same row.
      open_->marking_code = common::base64_text(common::find_attribute(attributes, "MarkingCode"));
      // A usable code ends here, so StampType, GTIN and the serial are not read.
      if (open_->marking_code) return;
      open_->good_code_data = read_record<GoodCodeData>(attributes, kGoodCodeFields);
    } else if (name == "TextString") {
      // Appended at once, so it lands before a goods row still open, which is only appended at its
      // end tag.
      package_.rows.emplace_back(TextRow{common::text_attribute(attributes)});
    } else if (name == "Barcode") {
      package_.rows.emplace_back(common::barcode_attributes(attributes));
    } else if (name == "UserAttribute") {
      package_.user_attribute = read_user_attribute(attributes);
    }
  }

  void end_element(std::string_view name) override {
    // The open_ check makes an end tag without an open row a no-op: after a nested pair, the inner
    // end appends and resets, and the outer end finds nothing.
    if (name == "FiscalString" && open_) {
      package_.rows.emplace_back(std::move(*open_));
      open_.reset();
    }
  }

  // Rvalue-qualified so the package is moved out once, after reading.
  CheckPackageV2 take() && { return std::move(package_); }

 private:
  CheckPackageV2 package_;
  std::optional<Row> open_;
};

}  // namespace

ApiResult<CheckPackageV2> read_check_package(std::string_view xml) {
  PackageReader reader;
  if (auto read = common::read_xml(xml, reader); !read) {
    util::log::get(kLogTarget).warn("read xml error: {}", read.error().text);
    return std::unexpected(ApiError::ReadXmlError{});
  }
  return std::move(reader).take();
}

}  // namespace tessel_service::api::data::v2
