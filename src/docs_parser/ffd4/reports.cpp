/*
 * Gives each of the six report records declared in the header its JSON form through one schema per
 * record type. A schema names the record, and its tuple pairs each member pointer with the JSON
 * key it travels under. The deserialize and serialize methods hold no logic of their own: they
 * hand the schema to json_read::read_record or json_write::write_record, which walk the tuple. The
 * schemas sit in an unnamed namespace, so only this file can use them. Changing a record means
 * editing both the struct in the header and its tuple here.
 */
#include "docs_parser/ffd4/reports.hpp"

#include <tuple>

#include "docs_parser/json_write.hpp"

namespace docs_parser::ffd4 {
namespace {

using json_read::field;

// Schema for the registration report. The generic reader and writer find the record type through
// Record, its label through name, and the member-to-key pairs through fields.
struct FiscalReportSchema {
  using Record = FiscalReport;
  // Text that names this record to the generic reader and writer, spelled as the struct.
  static constexpr std::string_view name = "FiscalReport";
  // Tuple order is the key order the writer emits and, as the header states, the position order of
  // the array form. The 41 entries run from code at position 0 to disableMarkingEncryption at
  // position 40, so each entry must stand where its member stands in the header. Keys match member
  // names except operator_, which travels as "operator" because operator is a C++ keyword and
  // cannot name a member.
  static constexpr auto fields = std::tuple{
      field<&Record::code>("code"),
      field<&Record::documentFormatVersion>("documentFormatVersion"),
      field<&Record::dateTime>("dateTime"),
      field<&Record::fiscalDocumentNumber>("fiscalDocumentNumber"),
      field<&Record::fiscalDriveNumber>("fiscalDriveNumber"),
      field<&Record::fiscalSign>("fiscalSign"),
      field<&Record::user>("user"),
      field<&Record::userInn>("userInn"),
      field<&Record::taxationTypes>("taxationTypes"),
      field<&Record::kktRegId>("kktRegId"),
      field<&Record::offlineMode>("offlineMode"),
      field<&Record::encryptionSign>("encryptionSign"),
      field<&Record::autoMode>("autoMode"),
      field<&Record::machineNumber>("machineNumber"),
      field<&Record::signsOfUsage>("signsOfUsage"),
      field<&Record::printInMachineSign>("printInMachineSign"),
      field<&Record::bsoSign>("bsoSign"),
      field<&Record::internetSign>("internetSign"),
      field<&Record::exciseDutyProductSign>("exciseDutyProductSign"),
      field<&Record::markingSign>("markingSign"),
      field<&Record::serviceSign>("serviceSign"),
      field<&Record::gamblingSign>("gamblingSign"),
      field<&Record::lotterySign>("lotterySign"),
      field<&Record::lombardSign>("lombardSign"),
      field<&Record::insuranceSign>("insuranceSign"),
      field<&Record::kktNumber>("kktNumber"),
      field<&Record::operator_>("operator"),
      field<&Record::operatorInn>("operatorInn"),
      field<&Record::retailAddress>("retailAddress"),
      field<&Record::retailPlace>("retailPlace"),
      field<&Record::fnsSiteUrl>("fnsSiteUrl"),
      field<&Record::sellerEmail>("sellerEmail"),
      field<&Record::ofdInn>("ofdInn"),
      field<&Record::ofdName>("ofdName"),
      field<&Record::kktVersion>("kktVersion"),
      field<&Record::documentKktVersion>("documentKktVersion"),
      field<&Record::documentFdVersion>("documentFdVersion"),
      field<&Record::fdKeyResource>("fdKeyResource"),
      field<&Record::additionalProperty>("additionalProperty"),
      field<&Record::additionalData>("additionalData"),
      field<&Record::disableMarkingEncryption>("disableMarkingEncryption"),
  };
};

// Schema for the re-registration report. Its first 40 entries repeat the registration schema key
// for key and position for position.
struct FiscalReportCorrectionSchema {
  using Record = FiscalReportCorrection;
  static constexpr std::string_view name = "FiscalReportCorrection";
  // correctionReasonCodes and fiscalDriveSumReports sit between additionalData and
  // disableMarkingEncryption. This gives 43 positions and moves disableMarkingEncryption from
  // position 40 to 42, so an array laid out for FiscalReport does not line up with this one.
  static constexpr auto fields = std::tuple{
      field<&Record::code>("code"),
      field<&Record::documentFormatVersion>("documentFormatVersion"),
      field<&Record::dateTime>("dateTime"),
      field<&Record::fiscalDocumentNumber>("fiscalDocumentNumber"),
      field<&Record::fiscalDriveNumber>("fiscalDriveNumber"),
      field<&Record::fiscalSign>("fiscalSign"),
      field<&Record::user>("user"),
      field<&Record::userInn>("userInn"),
      field<&Record::taxationTypes>("taxationTypes"),
      field<&Record::kktRegId>("kktRegId"),
      field<&Record::offlineMode>("offlineMode"),
      field<&Record::encryptionSign>("encryptionSign"),
      field<&Record::autoMode>("autoMode"),
      field<&Record::machineNumber>("machineNumber"),
      field<&Record::signsOfUsage>("signsOfUsage"),
      field<&Record::printInMachineSign>("printInMachineSign"),
      field<&Record::bsoSign>("bsoSign"),
      field<&Record::internetSign>("internetSign"),
      field<&Record::exciseDutyProductSign>("exciseDutyProductSign"),
      field<&Record::markingSign>("markingSign"),
      field<&Record::serviceSign>("serviceSign"),
      field<&Record::gamblingSign>("gamblingSign"),
      field<&Record::lotterySign>("lotterySign"),
      field<&Record::lombardSign>("lombardSign"),
      field<&Record::insuranceSign>("insuranceSign"),
      field<&Record::kktNumber>("kktNumber"),
      field<&Record::operator_>("operator"),
      field<&Record::operatorInn>("operatorInn"),
      field<&Record::retailAddress>("retailAddress"),
      field<&Record::retailPlace>("retailPlace"),
      field<&Record::fnsSiteUrl>("fnsSiteUrl"),
      field<&Record::sellerEmail>("sellerEmail"),
      field<&Record::ofdInn>("ofdInn"),
      field<&Record::ofdName>("ofdName"),
      field<&Record::kktVersion>("kktVersion"),
      field<&Record::documentKktVersion>("documentKktVersion"),
      field<&Record::documentFdVersion>("documentFdVersion"),
      field<&Record::fdKeyResource>("fdKeyResource"),
      field<&Record::additionalProperty>("additionalProperty"),
      field<&Record::additionalData>("additionalData"),
      field<&Record::correctionReasonCodes>("correctionReasonCodes"),
      field<&Record::fiscalDriveSumReports>("fiscalDriveSumReports"),
      field<&Record::disableMarkingEncryption>("disableMarkingEncryption"),
  };
};

// Schema for the shift opening report. Its first 14 entries, code through kktRegId, are the same
// keys in the same order as in CloseShift and CloseArchive.
struct OpenShiftSchema {
  using Record = OpenShift;
  static constexpr std::string_view name = "OpenShift";
  // 26 entries. The three updateMarkingKeys fields close the list at positions 23 to 25, after
  // additionalData, whereas CurrentStateReport, CloseShift and CloseArchive end with
  // additionalData.
  static constexpr auto fields = std::tuple{
      field<&Record::code>("code"),
      field<&Record::documentFormatVersion>("documentFormatVersion"),
      field<&Record::dateTime>("dateTime"),
      field<&Record::fiscalDocumentNumber>("fiscalDocumentNumber"),
      field<&Record::fiscalDriveNumber>("fiscalDriveNumber"),
      field<&Record::fiscalSign>("fiscalSign"),
      field<&Record::user>("user"),
      field<&Record::userInn>("userInn"),
      field<&Record::operator_>("operator"),
      field<&Record::operatorInn>("operatorInn"),
      field<&Record::retailAddress>("retailAddress"),
      field<&Record::retailPlace>("retailPlace"),
      field<&Record::shiftNumber>("shiftNumber"),
      field<&Record::kktRegId>("kktRegId"),
      field<&Record::ofdResponseTimeoutSign>("ofdResponseTimeoutSign"),
      field<&Record::fiscalDriveReplaceRequiredSign>("fiscalDriveReplaceRequiredSign"),
      field<&Record::fiscalDriveMemoryExceededSign>("fiscalDriveMemoryExceededSign"),
      field<&Record::fiscalDriveExhaustionSign>("fiscalDriveExhaustionSign"),
      field<&Record::operatorMessages>("operatorMessages"),
      field<&Record::kktVersion>("kktVersion"),
      field<&Record::documentKktVersion>("documentKktVersion"),
      field<&Record::additionalProperty>("additionalProperty"),
      field<&Record::additionalData>("additionalData"),
      field<&Record::updateMarkingKeysResult>("updateMarkingKeysResult"),
      field<&Record::updateMarkingKeysStatus>("updateMarkingKeysStatus"),
      field<&Record::updateMarkingKeysError>("updateMarkingKeysError"),
  };
};

// Schema for the settlement state report. It has no operator or operatorInn entries, so
// retailAddress sits at position 8 here against 10 in OpenShift, and the positional forms of the
// two reports differ even where they share keys.
struct CurrentStateReportSchema {
  using Record = CurrentStateReport;
  static constexpr std::string_view name = "CurrentStateReport";
  // 22 entries. fiscalDriveSumReports and notTransmittedDocumentsSumReports are records of their
  // own from counters.hpp, each of a different type.
  static constexpr auto fields = std::tuple{
      field<&Record::code>("code"),
      field<&Record::documentFormatVersion>("documentFormatVersion"),
      field<&Record::dateTime>("dateTime"),
      field<&Record::fiscalDocumentNumber>("fiscalDocumentNumber"),
      field<&Record::fiscalDriveNumber>("fiscalDriveNumber"),
      field<&Record::fiscalSign>("fiscalSign"),
      field<&Record::user>("user"),
      field<&Record::userInn>("userInn"),
      field<&Record::retailAddress>("retailAddress"),
      field<&Record::retailPlace>("retailPlace"),
      field<&Record::shiftNumber>("shiftNumber"),
      field<&Record::offlineMode>("offlineMode"),
      field<&Record::notTransmittedDocumentNumber>("notTransmittedDocumentNumber"),
      field<&Record::notTransmittedDocumentsQuantity>("notTransmittedDocumentsQuantity"),
      field<&Record::notTransmittedNotificationsQuantity>("notTransmittedNotificationsQuantity"),
      field<&Record::notTransmittedDocumentDateTime>("notTransmittedDocumentDateTime"),
      field<&Record::fdKeyResource>("fdKeyResource"),
      field<&Record::kktRegId>("kktRegId"),
      field<&Record::fiscalDriveSumReports>("fiscalDriveSumReports"),
      field<&Record::notTransmittedDocumentsSumReports>("notTransmittedDocumentsSumReports"),
      field<&Record::additionalProperty>("additionalProperty"),
      field<&Record::additionalData>("additionalData"),
  };
};

// Schema for the shift closing report, the longest of the shift documents.
struct CloseShiftSchema {
  using Record = CloseShift;
  static constexpr std::string_view name = "CloseShift";
  // 31 entries. shiftSumReports and fiscalDriveSumReports share the type FiscalDriveSumReport and
  // differ only by key, so swapping their keys here would swap the totals with no read error. The
  // two invalid…Signs entries are single-byte bit sets, not code lists.
  static constexpr auto fields = std::tuple{
      field<&Record::code>("code"),
      field<&Record::documentFormatVersion>("documentFormatVersion"),
      field<&Record::dateTime>("dateTime"),
      field<&Record::fiscalDocumentNumber>("fiscalDocumentNumber"),
      field<&Record::fiscalDriveNumber>("fiscalDriveNumber"),
      field<&Record::fiscalSign>("fiscalSign"),
      field<&Record::user>("user"),
      field<&Record::userInn>("userInn"),
      field<&Record::operator_>("operator"),
      field<&Record::operatorInn>("operatorInn"),
      field<&Record::retailAddress>("retailAddress"),
      field<&Record::retailPlace>("retailPlace"),
      field<&Record::shiftNumber>("shiftNumber"),
      field<&Record::kktRegId>("kktRegId"),
      field<&Record::receiptsQuantity>("receiptsQuantity"),
      field<&Record::documentsQuantity>("documentsQuantity"),
      field<&Record::notTransmittedDocumentsQuantity>("notTransmittedDocumentsQuantity"),
      field<&Record::notTransmittedNotificationsQuantity>("notTransmittedNotificationsQuantity"),
      field<&Record::notTransmittedDocumentDateTime>("notTransmittedDocumentDateTime"),
      field<&Record::ofdResponseTimeoutSign>("ofdResponseTimeoutSign"),
      field<&Record::fiscalDriveReplaceRequiredSign>("fiscalDriveReplaceRequiredSign"),
      field<&Record::fiscalDriveMemoryExceededSign>("fiscalDriveMemoryExceededSign"),
      field<&Record::fiscalDriveExhaustionSign>("fiscalDriveExhaustionSign"),
      field<&Record::operatorMessages>("operatorMessages"),
      field<&Record::invalidMarkingCodeSigns>("invalidMarkingCodeSigns"),
      field<&Record::invalidRequestOrNotificationSigns>("invalidRequestOrNotificationSigns"),
      field<&Record::shiftSumReports>("shiftSumReports"),
      field<&Record::fiscalDriveSumReports>("fiscalDriveSumReports"),
      field<&Record::fdKeyResource>("fdKeyResource"),
      field<&Record::additionalProperty>("additionalProperty"),
      field<&Record::additionalData>("additionalData"),
  };
};

// Schema for the fiscal drive closing report: the 14 entries shared with the shift reports, then
// the drive totals and the two additional fields, 17 in all.
struct CloseArchiveSchema {
  using Record = CloseArchive;
  static constexpr std::string_view name = "CloseArchive";
  // fiscalDriveSumReports is at position 14 and additionalData is last, at position 16.
  static constexpr auto fields = std::tuple{
      field<&Record::code>("code"),
      field<&Record::documentFormatVersion>("documentFormatVersion"),
      field<&Record::dateTime>("dateTime"),
      field<&Record::fiscalDocumentNumber>("fiscalDocumentNumber"),
      field<&Record::fiscalDriveNumber>("fiscalDriveNumber"),
      field<&Record::fiscalSign>("fiscalSign"),
      field<&Record::user>("user"),
      field<&Record::userInn>("userInn"),
      field<&Record::operator_>("operator"),
      field<&Record::operatorInn>("operatorInn"),
      field<&Record::retailAddress>("retailAddress"),
      field<&Record::retailPlace>("retailPlace"),
      field<&Record::shiftNumber>("shiftNumber"),
      field<&Record::kktRegId>("kktRegId"),
      field<&Record::fiscalDriveSumReports>("fiscalDriveSumReports"),
      field<&Record::additionalProperty>("additionalProperty"),
      field<&Record::additionalData>("additionalData"),
  };
};

}  // namespace

// Builds a FiscalReport from a parsed JSON value by handing the schema to the shared record
// reader. Whatever read_record returns, success or error, is passed back unchanged.
Result<FiscalReport> FiscalReport::deserialize(const JsonValue& value) {
  return json_read::read_record<FiscalReportSchema>(value);
}
// Appends to out without clearing it, so a caller can write this object inside a larger document.
// Keys come out in the tuple's order.
void FiscalReport::serialize(std::string& out) const { json_write::write_record<FiscalReportSchema>(out, *this); }

// Reads through the 43-entry correction schema and returns read_record's Result unchanged.
Result<FiscalReportCorrection> FiscalReportCorrection::deserialize(const JsonValue& value) {
  return json_read::read_record<FiscalReportCorrectionSchema>(value);
}
// Writes the correction fields in tuple order, appending to out.
void FiscalReportCorrection::serialize(std::string& out) const {
  json_write::write_record<FiscalReportCorrectionSchema>(out, *this);
}

// Reads through the 26-entry shift opening schema; no checks are added here.
Result<OpenShift> OpenShift::deserialize(const JsonValue& value) {
  return json_read::read_record<OpenShiftSchema>(value);
}
// Appends the shift opening object; out keeps whatever it held before.
void OpenShift::serialize(std::string& out) const { json_write::write_record<OpenShiftSchema>(out, *this); }

// Reads through the 22-entry settlement state schema, nested sum records included.
Result<CurrentStateReport> CurrentStateReport::deserialize(const JsonValue& value) {
  return json_read::read_record<CurrentStateReportSchema>(value);
}
// Appends the settlement state object after whatever out already holds.
void CurrentStateReport::serialize(std::string& out) const {
  json_write::write_record<CurrentStateReportSchema>(out, *this);
}

// Reads through the 31-entry shift closing schema and returns its Result as is.
Result<CloseShift> CloseShift::deserialize(const JsonValue& value) {
  return json_read::read_record<CloseShiftSchema>(value);
}
// Appends the shift closing object in tuple order.
void CloseShift::serialize(std::string& out) const { json_write::write_record<CloseShiftSchema>(out, *this); }

// Reads through the 17-entry drive closing schema.
Result<CloseArchive> CloseArchive::deserialize(const JsonValue& value) {
  return json_read::read_record<CloseArchiveSchema>(value);
}
// Appends the drive closing object, leaving earlier content of out in place.
void CloseArchive::serialize(std::string& out) const { json_write::write_record<CloseArchiveSchema>(out, *this); }

}  // namespace docs_parser::ffd4
