/*
 * Reads the interface 2 correction table in one pass: a visitor sends every Parameters and
 * Payments element, at any depth, through its own field table into one record, and a later element
 * overwrites only the fields whose attributes it carries. Money fields and numbers take no
 * Empty::absent; the five texts do. The record is returned only when the whole text parsed;
 * otherwise the reader's error text is logged and ReadXmlError returned.
 */
#include "api/data/v2/correction_parameters.hpp"

#include "api/data/common/xml_reader.hpp"
#include "api/data/field_table.hpp"
#include "api/data/v2/check_package.hpp"
#include "util/log.hpp"

namespace tessel_service::api::data::v2 {

namespace {

using Correction = CorrectionParametersV2;

// Sum and the tax sums are read only from Parameters; a Sum on Payments matches nothing in the
// other table and is ignored.
const Field<Correction> kCorrectionParameterFields[] = {
    {"CashierName", &Correction::cashier_name, Empty::absent},
    {"CashierVATIN", &Correction::cashier_vatin, Empty::absent},
    {"CorrectionType", &Correction::correction_type},
    {"CorrectionBaseDate", &Correction::correction_base_date, Empty::absent},
    {"CorrectionBaseNumber", &Correction::correction_base_number, Empty::absent},
    {"TaxVariant", &Correction::tax_variant},
    {"PaymentType", &Correction::payment_type},
    {"Sum", &Correction::sum},
    {"SumTAX18", &Correction::sum_tax18},
    {"SumTAX10", &Correction::sum_tax10},
    {"SumTAX0", &Correction::sum_tax0},
    {"SumTAXNone", &Correction::sum_tax_none},
    {"SumTAX118", &Correction::sum_tax118},
    {"SumTAX110", &Correction::sum_tax110},
    {"SumTAX20", &Correction::sum_tax20},
    {"SumTAX120", &Correction::sum_tax120},
};

// Names differ from the members here: ElectronicPayment fills electronic, AdvancePayment advance
// and CashProvision provision.
const Field<Correction> kCorrectionPaymentFields[] = {
    {"Cash", &Correction::cash},
    {"ElectronicPayment", &Correction::electronic},
    {"AdvancePayment", &Correction::advance},
    {"Credit", &Correction::credit},
    {"CashProvision", &Correction::provision},
};

class CorrectionReader final : public common::XmlVisitor {
 public:
  void start_element(std::string_view name, common::XmlAttributes attributes) override {
    if (name == "Parameters") {
      read_fields(record, attributes, kCorrectionParameterFields);
    } else if (name == "Payments") {
      read_fields(record, attributes, kCorrectionPaymentFields);
    }
  }

  Correction record;
};

}  // namespace

ApiResult<CorrectionParametersV2> read_correction_parameters(std::string_view xml) {
  CorrectionReader reader;
  if (auto read = common::read_xml(xml, reader); !read) {
    util::log::get(kLogTarget).warn("read xml error: {}", read.error().text);
    return std::unexpected(ApiError::ReadXmlError{});
  }
  return std::move(reader.record);
}

}  // namespace tessel_service::api::data::v2
