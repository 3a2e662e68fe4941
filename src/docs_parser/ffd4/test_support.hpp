/*
 * Gives the FFD 1.2 tests a parsing shortcut, two wrappers around a record type's deserialize, and
 * a table of every record's fields from which sample objects are built. layouts() keeps each
 * record as one space-separated string of key:form words. layout_of finds a record's string and
 * parse_layout splits it into LayoutField pairs. sample_value turns each form into a JSON literal,
 * and full_object joins these in table order into an object text that a test can pass through
 * read_write and compare with its own output. The table is a function-local static, built on the
 * first call and shared by every later caller.
 */
#pragma once
// Helpers of the FFD 1.2 tests: JSON literals, read-then-write round trips, and the field layout
// of every record (key and value form in declaration order), written out independently of the
// records' own field tables so that the tests check those tables.

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "docs_parser/array_form_test_support.hpp"
#include "docs_parser/json_read.hpp"

namespace docs_parser::ffd4::test {

// A thin wrapper so tests can write json("...") for a literal; it adds no error handling, so a
// malformed test text fails however JsonValue::parse reports it.
inline JsonValue json(std::string_view text) { return JsonValue::parse(text); }

using docs_parser::testing::array_with;
using docs_parser::testing::nulls;

// Reads a record of type R from `text` and writes it back; the read error's text on failure.
template <class R>
std::string read_write(std::string_view text) {
  // deserialize gives an expected-like result: true with the record inside, or false with the
  // cause reached through error().
  auto record = R::deserialize(json(text));
  // The "error: " prefix puts the cause into the compared string, so a failed read shows up as a
  // mismatch that names the reason.
  if (!record) return "error: " + record.error().text();
  std::string out;
  // serialize appends to the string it is given rather than returning one, hence the local buffer.
  record->serialize(out);
  return out;
}

// Keeps only the read error's text, or the fixed "no error" on success, so a test can check the
// cause of a rejection without seeing any written output.
template <class R>
std::string cause_of(std::string_view text) {
  auto record = R::deserialize(json(text));
  return record ? std::string("no error") : record.error().text();
}

// Value forms: u8 u32 u64 f64 str bool, lu32 lu8 lstr (lists), rec:Name (a nested record),
// list:Name (a list of records; list:Row is a row list).
struct LayoutField {
  // The JSON key exactly as the writer emits it, e.g. "operator" rather than a C++ member name.
  std::string key;
  // Everything after the key's first colon, so a nested form keeps its own colon:
  // "rec:OperationSumReport".
  std::string form;
};

// Splits on whitespace, then cuts each word at its first colon; "sellOper:rec:OperationSumReport"
// gives key "sellOper" and form "rec:OperationSumReport". For a word with no colon, find gives
// npos, so the key is the whole word, and npos + 1 wraps to 0, so the form is the whole word too.
inline std::vector<LayoutField> parse_layout(std::string_view layout) {
  std::vector<LayoutField> fields;
  // istringstream needs an owned string, so the view is copied once here.
  std::istringstream words{std::string(layout)};
  std::string word;
  while (words >> word) {
    const auto colon = word.find(':');
    fields.push_back({word.substr(0, colon), word.substr(colon + 1)});
  }
  return fields;
}

// Every record's layout, key:form in declaration order.
inline const std::map<std::string, std::string, std::less<>>& layouts() {
  // The transparent std::less<> comparator lets find take a string_view without building a
  // std::string. Related records differ only where the writer must tell them apart:
  // FiscalReportCorrection adds correctionReasonCodes and fiscalDriveSumReports before
  // disableMarkingEncryption, and OperationSumReport puts receiptCount first while
  // OperationCorrectionSumReport puts it last and has no nds fields.
  static const std::map<std::string, std::string, std::less<>> table = {
      {"FiscalDriveSumReport",
       "receiptCount:u32 sellOper:rec:OperationSumReport sellReturnOper:rec:OperationSumReport "
       "buyOper:rec:OperationSumReport buyReturnOper:rec:OperationSumReport receiptCorrection:rec:CorrectionSumReport"},
      {"OperationSumReport",
       "receiptCount:u32 cashSum:u64 ecashSum:u64 prepaidSum:u64 creditSum:u64 provisionSum:u64 totalSum:u64 "
       "nds20:u64 nds10:u64 nds20120:u64 nds10110:u64 nds0:u64 ndsNo:u64"},
      {"CorrectionSumReport",
       "receiptCount:u32 sellOper:rec:OperationCorrectionSumReport buyOper:rec:OperationCorrectionSumReport "
       "sellReturnOper:rec:OperationCorrectionSumReport buyReturnOper:rec:OperationCorrectionSumReport"},
      {"OperationCorrectionSumReport",
       "cashSum:u64 ecashSum:u64 prepaidSum:u64 creditSum:u64 provisionSum:u64 totalSum:u64 receiptCount:u32"},
      {"FiscalReport",
       "code:u32 documentFormatVersion:u32 dateTime:str fiscalDocumentNumber:u32 fiscalDriveNumber:str "
       "fiscalSign:u32 user:str userInn:str taxationTypes:lu32 kktRegId:str offlineMode:bool encryptionSign:bool "
       "autoMode:bool machineNumber:str signsOfUsage:lu32 printInMachineSign:bool bsoSign:bool internetSign:bool "
       "exciseDutyProductSign:bool markingSign:bool serviceSign:bool gamblingSign:bool lotterySign:bool "
       "lombardSign:bool insuranceSign:bool kktNumber:str operator:str operatorInn:str retailAddress:str "
       "retailPlace:str fnsSiteUrl:str sellerEmail:str ofdInn:str ofdName:str kktVersion:str "
       "documentKktVersion:u32 documentFdVersion:u32 fdKeyResource:u32 additionalProperty:str additionalData:str "
       "disableMarkingEncryption:bool"},
      {"FiscalReportCorrection",
       "code:u32 documentFormatVersion:u32 dateTime:str fiscalDocumentNumber:u32 fiscalDriveNumber:str "
       "fiscalSign:u32 user:str userInn:str taxationTypes:lu32 kktRegId:str offlineMode:bool encryptionSign:bool "
       "autoMode:bool machineNumber:str signsOfUsage:lu32 printInMachineSign:bool bsoSign:bool internetSign:bool "
       "exciseDutyProductSign:bool markingSign:bool serviceSign:bool gamblingSign:bool lotterySign:bool "
       "lombardSign:bool insuranceSign:bool kktNumber:str operator:str operatorInn:str retailAddress:str "
       "retailPlace:str fnsSiteUrl:str sellerEmail:str ofdInn:str ofdName:str kktVersion:str "
       "documentKktVersion:u32 documentFdVersion:u32 fdKeyResource:u32 additionalProperty:str additionalData:str "
       "correctionReasonCodes:lu32 fiscalDriveSumReports:rec:FiscalDriveSumReport disableMarkingEncryption:bool"},
      {"OpenShift",
       "code:u32 documentFormatVersion:u32 dateTime:str fiscalDocumentNumber:u32 fiscalDriveNumber:str "
       "fiscalSign:u32 user:str userInn:str operator:str operatorInn:str retailAddress:str retailPlace:str "
       "shiftNumber:u32 kktRegId:str ofdResponseTimeoutSign:bool fiscalDriveReplaceRequiredSign:bool "
       "fiscalDriveMemoryExceededSign:bool fiscalDriveExhaustionSign:bool operatorMessages:lu32 kktVersion:str "
       "documentKktVersion:u32 additionalProperty:str additionalData:str updateMarkingKeysResult:str "
       "updateMarkingKeysStatus:u32 updateMarkingKeysError:str"},
      {"CloseShift",
       "code:u32 documentFormatVersion:u32 dateTime:str fiscalDocumentNumber:u32 fiscalDriveNumber:str "
       "fiscalSign:u32 user:str userInn:str operator:str operatorInn:str retailAddress:str retailPlace:str "
       "shiftNumber:u32 kktRegId:str receiptsQuantity:u32 documentsQuantity:u32 notTransmittedDocumentsQuantity:u32 "
       "notTransmittedNotificationsQuantity:u32 notTransmittedDocumentDateTime:str ofdResponseTimeoutSign:bool "
       "fiscalDriveReplaceRequiredSign:bool fiscalDriveMemoryExceededSign:bool fiscalDriveExhaustionSign:bool "
       "operatorMessages:lu32 invalidMarkingCodeSigns:u8 invalidRequestOrNotificationSigns:u8 "
       "shiftSumReports:rec:FiscalDriveSumReport fiscalDriveSumReports:rec:FiscalDriveSumReport fdKeyResource:u32 "
       "additionalProperty:str additionalData:str"},
      {"CurrentStateReport",
       "code:u32 documentFormatVersion:u32 dateTime:str fiscalDocumentNumber:u32 fiscalDriveNumber:str "
       "fiscalSign:u32 user:str userInn:str retailAddress:str retailPlace:str shiftNumber:u32 offlineMode:bool "
       "notTransmittedDocumentNumber:u32 notTransmittedDocumentsQuantity:u32 notTransmittedNotificationsQuantity:u32 "
       "notTransmittedDocumentDateTime:str fdKeyResource:u32 kktRegId:str "
       "fiscalDriveSumReports:rec:FiscalDriveSumReport "
       "notTransmittedDocumentsSumReports:rec:CorrectionSumReport additionalProperty:str additionalData:str"},
      {"CloseArchive",
       "code:u32 documentFormatVersion:u32 dateTime:str fiscalDocumentNumber:u32 fiscalDriveNumber:str "
       "fiscalSign:u32 user:str userInn:str operator:str operatorInn:str retailAddress:str retailPlace:str "
       "shiftNumber:u32 kktRegId:str fiscalDriveSumReports:rec:FiscalDriveSumReport additionalProperty:str "
       "additionalData:str"},
      {"Receipt",
       "code:u32 documentFormatVersion:u32 dateTime:str fiscalDocumentNumber:u32 fiscalDriveNumber:str "
       "fiscalSign:u32 user:str userInn:str buyer:rec:Buyer requestNumber:u32 shiftNumber:u32 operationType:u32 "
       "taxationType:u32 operator:str operatorInn:str kktRegId:str machineNumber:str retailAddress:str "
       "retailPlace:str buyerPhoneOrEmail:str items:list:Row totalSum:u64 cashTotalSum:u64 ecashTotalSum:u64 "
       "prepaidSum:u64 creditSum:u64 provisionSum:u64 nds20:u64 nds10:u64 nds0:u64 ndsNo:u64 nds20120:u64 "
       "nds10110:u64 internetSign:bool sellerEmail:str checkMarkingCodeResult:lu8 fnsSiteUrl:str "
       "operation:rec:Operation receiptProperty:str userProperty:rec:UserProperty "
       "specificProperty:list:SpecificProperty cashReceived:u64 cashBack:u64 applyNds20:bool"},
      {"ReceiptCorrection",
       "code:u32 documentFormatVersion:u32 dateTime:str fiscalDocumentNumber:u32 fiscalDriveNumber:str "
       "fiscalSign:u32 user:str userInn:str buyer:rec:Buyer requestNumber:u32 shiftNumber:u32 operationType:u32 "
       "taxationType:u32 operator:str operatorInn:str kktRegId:str correctionType:u32 "
       "correctionBase:rec:CorrectionBase machineNumber:str retailAddress:str retailPlace:str "
       "buyerPhoneOrEmail:str items:list:Row totalSum:u64 cashTotalSum:u64 ecashTotalSum:u64 prepaidSum:u64 "
       "creditSum:u64 provisionSum:u64 nds20:u64 nds10:u64 nds0:u64 ndsNo:u64 nds20120:u64 nds10110:u64 "
       "internetSign:bool sellerEmail:str checkMarkingCodeResult:lu8 fnsSiteUrl:str operation:rec:Operation "
       "receiptProperty:str userProperty:rec:UserProperty specificProperty:list:SpecificProperty"},
      {"Buyer",
       "buyer:str buyerInn:str buyerBirthday:str citizenship:str documentCode:str document:str buyerAddress:str"},
      {"CorrectionBase", "correctionDate:str documentNumber:str"},
      {"Operation", "dateTime:str id:u8 data:str"},
      {"UserProperty", "name:str value:str"},
      {"SpecificProperty", "executiveBody:str documentDate:str documentNumber:str value:str"},
      {"Item",
       "paymentType:u32 productType:u32 paymentAgentTypes:lu32 paymentAgentData:rec:AgentData "
       "providerData:rec:ProviderData providerInn:str name:str measure:u8 productCode:rec:ProductCode "
       "markingCodeChecksum:str markingCodeMode:u8 checkMarkingCodeResult:u8 originCountryCode:str "
       "customsNumber:str price:u64 unitNds:u64 quantity:f64 fractionQuantity:rec:Fraction excise:u64 nds:u32 "
       "ndsSum:u64 sum:u64 specificProperty:list:SpecificProperty property:str rawBarcodeBase64:str "
       "rawBarcodeWithSubstitution:str planningProductStatus:u8 doNotParseBarcode:bool"},
      {"AgentData",
       "agentPhone:lstr agentOperation:str paymentAgentPhone:lstr paymentProviderPhone:lstr "
       "paymentProviderName:str paymentProviderAddress:str paymentProviderInn:str"},
      {"ProviderData", "providerPhone:lstr providerName:str"},
      {"Fraction", "fraction:str numerator:u64 denominator:u64"},
      {"ProductCode",
       "unknown:str ean8:str ean13:str itf14:str gs1:str gs1m:str kmk:str fur:str egais2:str egais3:str f1:str "
       "f2:str f3:str f4:str f5:str f6:str"},
  };
  // Returns a reference to the static, so callers share one map that lives for the whole program
  // and never copy it.
  return table;
}

// Parses the stored string again on each call; nothing is cached beyond the raw table.
inline std::vector<LayoutField> layout_of(std::string_view record) {
  auto found = layouts().find(record);
  if (found == layouts().end()) {
    // ADD_FAILURE marks the test failed but lets it go on; with the empty list returned,
    // full_object then yields "{}".
    ADD_FAILURE() << "no layout for " << record;
    return {};
  }
  return parse_layout(found->second);
}

// A value of the form that reads, written the way the writer writes it back. Texts carry their
// key and a Cyrillic letter, so a value that lands under the wrong key shows.
inline std::string sample_value(const LayoutField& field) {
  // The integer samples are the largest value of each width (255, 2^32-1, 2^64-1), so a reader
  // that narrows a field or rejects the top value breaks the round trip. 1.25 is exactly
  // representable as a double, so no rounding can change its text.
  const auto& form = field.form;
  if (form == "u8") return "255";
  if (form == "u32") return "4294967295";
  if (form == "u64") return "18446744073709551615";
  if (form == "f64") return "1.25";
  if (form == "str") return "\"" + field.key + " Ж\"";
  if (form == "bool") return "false";
  // The maximum sits between two zeros, so a list that loses, reorders or truncates an element no
  // longer matches.
  if (form == "lu32") return "[0,4294967295,0]";
  if (form == "lu8") return "[15,0]";
  // The second element is an empty string, which checks that empty texts inside lists are kept
  // rather than dropped.
  if (form == "lstr") return "[\"" + field.key + "\",\"\"]";
  // A nested record with no fields set writes back as {}, so an empty object round-trips as it is.
  if (form.starts_with("rec:")) return "{}";
  // Reached by every form not matched above: both list:Name and list:Row, and also any misspelled
  // form.
  return "[]";  // list:Name
}

// The object form with every field given its sample value, in declaration order: exactly what
// the writer must write back.
inline std::string full_object(std::string_view record) {
  // out starts as "{", so a size above 1 means a field is already written and a comma must come
  // first; after the first field out is {"code":4294967295 and the second is preceded by ",".
  std::string out = "{";
  for (const auto& field : layout_of(record)) {
    if (out.size() > 1) out += ",";
    out += "\"" + field.key + "\":" + sample_value(field);
  }
  // With an empty layout, as after an unknown record name, the result is "{}".
  return out + "}";
}

}  // namespace docs_parser::ffd4::test
