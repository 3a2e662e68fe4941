/*
 * Binds the receipt and correction-receipt records to the generic JSON reader and writer through
 * one field table per record. Each table lists the record's fields with their JSON keys, and that
 * order sets both a field's index in the array form and the order in which the writer emits keys.
 * deserialize and serialize only pass the table to read_record and write_record, so adding,
 * removing or reordering an entry changes both forms at once.
 */
#include "docs_parser/ffd4/receipt.hpp"

#include <tuple>

#include "docs_parser/json_write.hpp"

namespace docs_parser::ffd4 {
namespace {

using json_read::field;

// Field table for Receipt: 44 entries, so an array form must have exactly 44 elements. Keys
// missing from the table, such as correctionType or correctionBase, are skipped when an object is
// read.
struct ReceiptSchema {
  using Record = Receipt;
  // Used in read errors, e.g. "invalid length 43, expected struct Receipt with 44 elements".
  static constexpr std::string_view name = "Receipt";
  // Tuple position is the array index: operationType is the 12th entry, so a 44-element array with
  // 9 at index 11 reads as operationType 9. The key "operator" is bound to operator_ because
  // operator is a reserved word in C++.
  static constexpr auto fields = std::tuple{
      field<&Record::code>("code"),
      field<&Record::documentFormatVersion>("documentFormatVersion"),
      field<&Record::dateTime>("dateTime"),
      field<&Record::fiscalDocumentNumber>("fiscalDocumentNumber"),
      field<&Record::fiscalDriveNumber>("fiscalDriveNumber"),
      field<&Record::fiscalSign>("fiscalSign"),
      field<&Record::user>("user"),
      field<&Record::userInn>("userInn"),
      field<&Record::buyer>("buyer"),
      field<&Record::requestNumber>("requestNumber"),
      field<&Record::shiftNumber>("shiftNumber"),
      field<&Record::operationType>("operationType"),
      field<&Record::taxationType>("taxationType"),
      field<&Record::operator_>("operator"),
      field<&Record::operatorInn>("operatorInn"),
      field<&Record::kktRegId>("kktRegId"),
      field<&Record::machineNumber>("machineNumber"),
      field<&Record::retailAddress>("retailAddress"),
      field<&Record::retailPlace>("retailPlace"),
      field<&Record::buyerPhoneOrEmail>("buyerPhoneOrEmail"),
      field<&Record::items>("items"),
      field<&Record::totalSum>("totalSum"),
      field<&Record::cashTotalSum>("cashTotalSum"),
      field<&Record::ecashTotalSum>("ecashTotalSum"),
      field<&Record::prepaidSum>("prepaidSum"),
      field<&Record::creditSum>("creditSum"),
      field<&Record::provisionSum>("provisionSum"),
      field<&Record::nds20>("nds20"),
      field<&Record::nds10>("nds10"),
      field<&Record::nds0>("nds0"),
      field<&Record::ndsNo>("ndsNo"),
      field<&Record::nds20120>("nds20120"),
      field<&Record::nds10110>("nds10110"),
      field<&Record::internetSign>("internetSign"),
      field<&Record::sellerEmail>("sellerEmail"),
      field<&Record::checkMarkingCodeResult>("checkMarkingCodeResult"),
      field<&Record::fnsSiteUrl>("fnsSiteUrl"),
      field<&Record::operation>("operation"),
      field<&Record::receiptProperty>("receiptProperty"),
      field<&Record::userProperty>("userProperty"),
      field<&Record::specificProperty>("specificProperty"),
      field<&Record::cashReceived>("cashReceived"),
      field<&Record::cashBack>("cashBack"),
      field<&Record::applyNds20>("applyNds20"),
  };
};

// The Receipt table with correctionType and correctionBase added after kktRegId and without the
// three cashier fields: 43 entries.
struct ReceiptCorrectionSchema {
  using Record = ReceiptCorrection;
  static constexpr std::string_view name = "ReceiptCorrection";
  // Every field after kktRegId sits two places later than in Receipt: index 16 is correctionType
  // here, so a 43-element array with 1 at index 16 reads as {"correctionType":1}, while index 16
  // of a Receipt is machineNumber.
  static constexpr auto fields = std::tuple{
      field<&Record::code>("code"),
      field<&Record::documentFormatVersion>("documentFormatVersion"),
      field<&Record::dateTime>("dateTime"),
      field<&Record::fiscalDocumentNumber>("fiscalDocumentNumber"),
      field<&Record::fiscalDriveNumber>("fiscalDriveNumber"),
      field<&Record::fiscalSign>("fiscalSign"),
      field<&Record::user>("user"),
      field<&Record::userInn>("userInn"),
      field<&Record::buyer>("buyer"),
      field<&Record::requestNumber>("requestNumber"),
      field<&Record::shiftNumber>("shiftNumber"),
      field<&Record::operationType>("operationType"),
      field<&Record::taxationType>("taxationType"),
      field<&Record::operator_>("operator"),
      field<&Record::operatorInn>("operatorInn"),
      field<&Record::kktRegId>("kktRegId"),
      field<&Record::correctionType>("correctionType"),
      field<&Record::correctionBase>("correctionBase"),
      field<&Record::machineNumber>("machineNumber"),
      field<&Record::retailAddress>("retailAddress"),
      field<&Record::retailPlace>("retailPlace"),
      field<&Record::buyerPhoneOrEmail>("buyerPhoneOrEmail"),
      field<&Record::items>("items"),
      field<&Record::totalSum>("totalSum"),
      field<&Record::cashTotalSum>("cashTotalSum"),
      field<&Record::ecashTotalSum>("ecashTotalSum"),
      field<&Record::prepaidSum>("prepaidSum"),
      field<&Record::creditSum>("creditSum"),
      field<&Record::provisionSum>("provisionSum"),
      field<&Record::nds20>("nds20"),
      field<&Record::nds10>("nds10"),
      field<&Record::nds0>("nds0"),
      field<&Record::ndsNo>("ndsNo"),
      field<&Record::nds20120>("nds20120"),
      field<&Record::nds10110>("nds10110"),
      field<&Record::internetSign>("internetSign"),
      field<&Record::sellerEmail>("sellerEmail"),
      field<&Record::checkMarkingCodeResult>("checkMarkingCodeResult"),
      field<&Record::fnsSiteUrl>("fnsSiteUrl"),
      field<&Record::operation>("operation"),
      field<&Record::receiptProperty>("receiptProperty"),
      field<&Record::userProperty>("userProperty"),
      field<&Record::specificProperty>("specificProperty"),
  };
};

}  // namespace

// Takes either an object keyed by the table or an array of the table's length; a null or absent
// field stays empty.
Result<Receipt> Receipt::deserialize(const JsonValue& value) { return json_read::read_record<ReceiptSchema>(value); }
// Writes only fields that hold a value, in table order, so an empty Receipt writes as {}.
void Receipt::serialize(std::string& out) const { json_write::write_record<ReceiptSchema>(out, *this); }

// Keys cashReceived, cashBack and applyNds20 are skipped here, because this table does not list
// them.
Result<ReceiptCorrection> ReceiptCorrection::deserialize(const JsonValue& value) {
  return json_read::read_record<ReceiptCorrectionSchema>(value);
}
void ReceiptCorrection::serialize(std::string& out) const {
  json_write::write_record<ReceiptCorrectionSchema>(out, *this);
}

}  // namespace docs_parser::ffd4
