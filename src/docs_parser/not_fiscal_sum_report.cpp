/*
 * Ties NotFiscalSumReport to one field table, so reading, compact writing and building the
 * template value all follow the same keys and order. The static overloads put the record into an
 * enclosing object under "notFiscalSumReport", with null for an absent record.
 */
#include "docs_parser/not_fiscal_sum_report.hpp"

#include "docs_parser/template_value.hpp"

namespace docs_parser {
namespace {

using json_read::field;

struct NotFiscalSumReportSchema {
  using Record = NotFiscalSumReport;
  static constexpr std::string_view name = "NotFiscalSumReport";
  // The written members follow this order, and one line here adds a field to reading, writing and
  // the template value together.
  static constexpr auto fields = std::tuple{
      field<&Record::depositCount>("depositCount"),
      field<&Record::depositAmount>("depositAmount"),
      field<&Record::withdrawalCount>("withdrawalCount"),
      field<&Record::withdrawalAmount>("withdrawalAmount"),
      field<&Record::encashmentCount>("encashmentCount"),
      field<&Record::encashmentAmount>("encashmentAmount"),
      field<&Record::proceeds>("proceeds"),
      field<&Record::cash>("cash"),
  };
};

}  // namespace

Result<NotFiscalSumReport> NotFiscalSumReport::deserialize(const JsonValue& value) {
  return json_read::read_record<NotFiscalSumReportSchema>(value);
}

void NotFiscalSumReport::serialize(std::string& out) const {
  json_write::write_record<NotFiscalSumReportSchema>(out, *this);
}

void NotFiscalSumReport::serialize(json_write::ObjectWriter& object, const std::optional<NotFiscalSumReport>& record) {
  auto& out = object.plain_key("notFiscalSumReport");
  // Writing null when absent keeps the key in the enclosing object either way.
  if (record) record->serialize(out);
  else out += "null";
}

JsonValue NotFiscalSumReport::to_value() const { return template_value::to_value<NotFiscalSumReportSchema>(*this); }

std::expected<void, std::string> NotFiscalSumReport::to_value(JsonValue& context,
                                                              const std::optional<NotFiscalSumReport>& record) {
  // A JsonValue exception is turned into an error text, so the caller gets an unexpected value and
  // the exception does not propagate.
  try {
    context["notFiscalSumReport"] = record ? record->to_value() : JsonValue(nullptr);
    return {};
  } catch (const JsonValue::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace docs_parser
