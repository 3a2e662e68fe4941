/*
 * Connects the four settlement counter records to the shared JSON reader and writer. Each schema
 * in the anonymous namespace names its record, gives the name that read errors cite, and lists
 * member-to-key bindings in a tuple. Each record's deserialize and serialize only forward to
 * read_record or write_record with its schema, so all parsing and writing rules live in those two
 * templates.
 */
#include "docs_parser/ffd4/counters.hpp"

#include <tuple>

#include "docs_parser/json_write.hpp"

namespace docs_parser::ffd4 {
namespace {

using json_read::field;

struct OperationSumReportSchema {
  using Record = OperationSumReport;
  static constexpr std::string_view name = "OperationSumReport";
  // No entry is marked Presence::required, so a missing key leaves its member empty. The tuple
  // follows the struct's declaration order, which fixes the written key order and the array
  // positions, so receiptCount is element 0 here.
  static constexpr auto fields = std::tuple{
      field<&Record::receiptCount>("receiptCount"),
      field<&Record::cashSum>("cashSum"),
      field<&Record::ecashSum>("ecashSum"),
      field<&Record::prepaidSum>("prepaidSum"),
      field<&Record::creditSum>("creditSum"),
      field<&Record::provisionSum>("provisionSum"),
      field<&Record::totalSum>("totalSum"),
      field<&Record::nds20>("nds20"),
      field<&Record::nds10>("nds10"),
      field<&Record::nds20120>("nds20120"),
      field<&Record::nds10110>("nds10110"),
      field<&Record::nds0>("nds0"),
      field<&Record::ndsNo>("ndsNo"),
  };
};

struct OperationCorrectionSumReportSchema {
  using Record = OperationCorrectionSumReport;
  static constexpr std::string_view name = "OperationCorrectionSumReport";
  // Same order as the struct: receiptCount is the seventh entry, so in the array form it is
  // element 6 of 7, after totalSum.
  static constexpr auto fields = std::tuple{
      field<&Record::cashSum>("cashSum"),           field<&Record::ecashSum>("ecashSum"),
      field<&Record::prepaidSum>("prepaidSum"),     field<&Record::creditSum>("creditSum"),
      field<&Record::provisionSum>("provisionSum"), field<&Record::totalSum>("totalSum"),
      field<&Record::receiptCount>("receiptCount"),
  };
};

struct CorrectionSumReportSchema {
  using Record = CorrectionSumReport;
  static constexpr std::string_view name = "CorrectionSumReport";
  static constexpr auto fields = std::tuple{
      field<&Record::receiptCount>("receiptCount"),
      field<&Record::sellOper>("sellOper"),
      field<&Record::buyOper>("buyOper"),
      field<&Record::sellReturnOper>("sellReturnOper"),
      field<&Record::buyReturnOper>("buyReturnOper"),
  };
};

struct FiscalDriveSumReportSchema {
  using Record = FiscalDriveSumReport;
  static constexpr std::string_view name = "FiscalDriveSumReport";
  // Here the return block comes second, so sellReturnOper is element 2 of the array form, while
  // CorrectionSumReportSchema puts buyOper there; each tuple must match its own struct, not the
  // other.
  static constexpr auto fields = std::tuple{
      field<&Record::receiptCount>("receiptCount"),     field<&Record::sellOper>("sellOper"),
      field<&Record::sellReturnOper>("sellReturnOper"), field<&Record::buyOper>("buyOper"),
      field<&Record::buyReturnOper>("buyReturnOper"),   field<&Record::receiptCorrection>("receiptCorrection"),
  };
};

}  // namespace

// Returns the reader's error unchanged when value does not fit the schema; nothing here checks the
// sums against each other, such as totalSum against its parts.
Result<OperationSumReport> OperationSumReport::deserialize(const JsonValue& value) {
  return json_read::read_record<OperationSumReportSchema>(value);
}
void OperationSumReport::serialize(std::string& out) const {
  json_write::write_record<OperationSumReportSchema>(out, *this);
}

Result<OperationCorrectionSumReport> OperationCorrectionSumReport::deserialize(const JsonValue& value) {
  return json_read::read_record<OperationCorrectionSumReportSchema>(value);
}
void OperationCorrectionSumReport::serialize(std::string& out) const {
  json_write::write_record<OperationCorrectionSumReportSchema>(out, *this);
}

Result<CorrectionSumReport> CorrectionSumReport::deserialize(const JsonValue& value) {
  return json_read::read_record<CorrectionSumReportSchema>(value);
}
void CorrectionSumReport::serialize(std::string& out) const {
  json_write::write_record<CorrectionSumReportSchema>(out, *this);
}

Result<FiscalDriveSumReport> FiscalDriveSumReport::deserialize(const JsonValue& value) {
  return json_read::read_record<FiscalDriveSumReportSchema>(value);
}
void FiscalDriveSumReport::serialize(std::string& out) const {
  json_write::write_record<FiscalDriveSumReportSchema>(out, *this);
}

}  // namespace docs_parser::ffd4
