/*
 * Connects the four counter records to JSON reading, JSON writing and template values. Each schema
 * struct pairs member pointers with keys, and json_read::read_record, json_write::write_record and
 * template_value::to_value each walk that one tuple. A field added to a record must therefore be
 * added to its schema too, or it is never read, written or exposed to templates.
 * FiscalDriveSumReport nests four OperationSumReport members and a CorrectionSumReport, which in
 * turn nests two OperationCorrectionSumReport members; each nested member is a field of the outer
 * schema. The static overloads write or set an absent record as an explicit null instead of
 * leaving its key out.
 */
#include "docs_parser/ffd2/counters.hpp"

#include "docs_parser/template_value.hpp"

namespace docs_parser::ffd2 {
namespace {

using json_read::field;

// The tuple order is the order in which keys are written, so it must follow the struct's member
// order.
struct OperationSumReportSchema {
  using Record = OperationSumReport;
  static constexpr std::string_view name = "OperationSumReport";
  static constexpr auto fields = std::tuple{
      field<&Record::receiptCount>("receiptCount"),
      field<&Record::cashSum>("cashSum"),
      field<&Record::ecashSum>("ecashSum"),
      field<&Record::prepaidSum>("prepaidSum"),
      field<&Record::creditSum>("creditSum"),
      field<&Record::provisionSum>("provisionSum"),
      field<&Record::totalSum>("totalSum"),
      field<&Record::tax18Sum>("tax18Sum"),
      field<&Record::tax10Sum>("tax10Sum"),
      field<&Record::tax18118Sum>("tax18118Sum"),
      field<&Record::tax10110Sum>("tax10110Sum"),
      field<&Record::tax0Sum>("tax0Sum"),
      field<&Record::taxFreeSum>("taxFreeSum"),
      field<&Record::tax20Sum>("tax20Sum"),
      field<&Record::tax20120Sum>("tax20120Sum"),
  };
};

// Its tax keys carry a Correction suffix that OperationSumReport's keys lack, so the two records
// need separate schemas even though their amounts line up.
struct OperationCorrectionSumReportSchema {
  using Record = OperationCorrectionSumReport;
  static constexpr std::string_view name = "OperationCorrectionSumReport";
  static constexpr auto fields = std::tuple{
      field<&Record::selfCorrectionCount>("selfCorrectionCount"),
      field<&Record::orderCorrectionCount>("orderCorrectionCount"),
      field<&Record::cashSum>("cashSum"),
      field<&Record::ecashSum>("ecashSum"),
      field<&Record::prepaidSum>("prepaidSum"),
      field<&Record::creditSum>("creditSum"),
      field<&Record::provisionSum>("provisionSum"),
      field<&Record::totalSum>("totalSum"),
      field<&Record::tax18CorrectionSum>("tax18CorrectionSum"),
      field<&Record::tax10CorrectionSum>("tax10CorrectionSum"),
      field<&Record::tax18118CorrectionSum>("tax18118CorrectionSum"),
      field<&Record::tax10110CorrectionSum>("tax10110CorrectionSum"),
      field<&Record::tax0CorrectionSum>("tax0CorrectionSum"),
      field<&Record::taxFreeCorrectionSum>("taxFreeCorrectionSum"),
      field<&Record::tax20CorrectionSum>("tax20CorrectionSum"),
      field<&Record::tax20120CorrectionSum>("tax20120CorrectionSum"),
  };
};

// Nests two OperationCorrectionSumReport members, each written as an object under its key after
// the count.
struct CorrectionSumReportSchema {
  using Record = CorrectionSumReport;
  static constexpr std::string_view name = "CorrectionSumReport";
  static constexpr auto fields = std::tuple{
      field<&Record::receiptCorrectionCount>("receiptCorrectionCount"),
      field<&Record::sellCorrection>("sellCorrection"),
      field<&Record::buyCorrection>("buyCorrection"),
  };
};

// The block's count comes first, then the four settlement-sign records, then the correction
// record.
struct FiscalDriveSumReportSchema {
  using Record = FiscalDriveSumReport;
  static constexpr std::string_view name = "FiscalDriveSumReport";
  static constexpr auto fields = std::tuple{
      field<&Record::receiptCount>("receiptCount"),
      field<&Record::sellOper>("sellOper"),
      field<&Record::sellReturnOper>("sellReturnOper"),
      field<&Record::buyOper>("buyOper"),
      field<&Record::buyReturnOper>("buyReturnOper"),
      field<&Record::receiptCorrection>("receiptCorrection"),
  };
};

// Appends `key` with the record's object, or null when absent.
template <class Record>
void write_optional_member(json_write::ObjectWriter& object, std::string_view key, const std::optional<Record>& record) {
  // key() returns the buffer the value goes into, so the record's object or the literal null is
  // appended right after the key. Writing null keeps the key present, whereas an absent schema
  // field is left out of the text.
  auto& out = object.key(key);
  if (record) record->serialize(out);
  else out += "null";
}

// Assigning by key can throw JsonValue::exception. The catch turns it into an error carrying the
// exception's message, so no exception leaves this function.
std::expected<void, std::string> set_member(JsonValue& context, const char* key, JsonValue value) {
  try {
    context[key] = std::move(value);
    return {};
  } catch (const JsonValue::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace

// Reading errors come back in the Result from read_record; this method adds no checks of its own.
Result<OperationSumReport> OperationSumReport::deserialize(const JsonValue& value) {
  return json_read::read_record<OperationSumReportSchema>(value);
}
void OperationSumReport::serialize(std::string& out) const {
  json_write::write_record<OperationSumReportSchema>(out, *this);
}
// Static so that an absent optional can be written. The same null rule serves all three records
// that have this overload.
void OperationSumReport::serialize(json_write::ObjectWriter& object, std::string_view key,
                                   const std::optional<OperationSumReport>& record) {
  write_optional_member(object, key, record);
}
JsonValue OperationSumReport::to_value() const { return template_value::to_value<OperationSumReportSchema>(*this); }

Result<OperationCorrectionSumReport> OperationCorrectionSumReport::deserialize(const JsonValue& value) {
  return json_read::read_record<OperationCorrectionSumReportSchema>(value);
}
void OperationCorrectionSumReport::serialize(std::string& out) const {
  json_write::write_record<OperationCorrectionSumReportSchema>(out, *this);
}
void OperationCorrectionSumReport::serialize(json_write::ObjectWriter& object, std::string_view key,
                                             const std::optional<OperationCorrectionSumReport>& record) {
  write_optional_member(object, key, record);
}
JsonValue OperationCorrectionSumReport::to_value() const {
  return template_value::to_value<OperationCorrectionSumReportSchema>(*this);
}

// CorrectionSumReport has no static optional-member writer, unlike the other three records here.
Result<CorrectionSumReport> CorrectionSumReport::deserialize(const JsonValue& value) {
  return json_read::read_record<CorrectionSumReportSchema>(value);
}
void CorrectionSumReport::serialize(std::string& out) const {
  json_write::write_record<CorrectionSumReportSchema>(out, *this);
}
JsonValue CorrectionSumReport::to_value() const { return template_value::to_value<CorrectionSumReportSchema>(*this); }

Result<FiscalDriveSumReport> FiscalDriveSumReport::deserialize(const JsonValue& value) {
  return json_read::read_record<FiscalDriveSumReportSchema>(value);
}
void FiscalDriveSumReport::serialize(std::string& out) const {
  json_write::write_record<FiscalDriveSumReportSchema>(out, *this);
}
void FiscalDriveSumReport::serialize(json_write::ObjectWriter& object, std::string_view key,
                                     const std::optional<FiscalDriveSumReport>& block) {
  write_optional_member(object, key, block);
}
JsonValue FiscalDriveSumReport::to_value() const { return template_value::to_value<FiscalDriveSumReportSchema>(*this); }
// The context key is fixed as fiscalSumReport whatever the caller. A missing block sets it to
// null: to_value(context, std::nullopt) leaves context["fiscalSumReport"] equal to null.
std::expected<void, std::string> FiscalDriveSumReport::to_value(JsonValue& context,
                                                                const std::optional<FiscalDriveSumReport>& block) {
  return set_member(context, "fiscalSumReport", block ? block->to_value() : JsonValue(nullptr));
}

}  // namespace docs_parser::ffd2
