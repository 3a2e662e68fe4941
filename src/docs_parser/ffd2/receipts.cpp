/*
 * Binds the receipt records and their parts to JSON. Property, CorrectionBase, Receipt and
 * ReceiptCorrection each have a schema tuple of member pointers and keys, which their deserialize
 * and serialize pass to json_read::read_record and json_write::write_record. Receipt and
 * ReceiptCorrection share most keys but not all, and they list them in different orders, so their
 * written texts differ in key order as well as content. The free functions at the end let other
 * code read the items and properties lists on their own through the same value readers, and write
 * a properties array under its key.
 */
#include "docs_parser/ffd2/receipts.hpp"

namespace docs_parser::ffd2 {
namespace {

using json_read::field;

// Has two fields only; each entry of a properties list is read and written through this schema.
struct PropertySchema {
  using Record = Property;
  static constexpr std::string_view name = "Property";
  static constexpr auto fields = std::tuple{
      field<&Record::name>("name"),
      field<&Record::value>("value"),
  };
};

// The correction base is a nested object of two keys, found under correctionBase in
// ReceiptCorrectionSchema.
struct CorrectionBaseSchema {
  using Record = CorrectionBase;
  static constexpr std::string_view name = "CorrectionBase";
  static constexpr auto fields = std::tuple{
      field<&Record::correctionDocumentDate>("correctionDocumentDate"),
      field<&Record::correctionDocumentNumber>("correctionDocumentNumber"),
  };
};

// The member operator_ is read and written under the key operator, because operator is a C++
// keyword and cannot name a member. The last three fields, cashReceived, cashBack and applyNds20,
// appear only in this schema and not in ReceiptCorrectionSchema.
struct ReceiptSchema {
  using Record = Receipt;
  static constexpr std::string_view name = "Receipt";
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
      field<&Record::buyerInn>("buyerInn"),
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
      field<&Record::nds18>("nds18"),
      field<&Record::nds10>("nds10"),
      field<&Record::nds0>("nds0"),
      field<&Record::ndsNo>("ndsNo"),
      field<&Record::nds18118>("nds18118"),
      field<&Record::nds10110>("nds10110"),
      field<&Record::internetSign>("internetSign"),
      field<&Record::sellerEmail>("sellerEmail"),
      field<&Record::paymentAgentTypes>("paymentAgentTypes"),
      field<&Record::operatorPhoneToTransfer>("operatorPhoneToTransfer"),
      field<&Record::paymentAgentOperation>("paymentAgentOperation"),
      field<&Record::paymentAgentPhone>("paymentAgentPhone"),
      field<&Record::operatorToReceivePhone>("operatorToReceivePhone"),
      field<&Record::operatorTransferName>("operatorTransferName"),
      field<&Record::operatorTransferAddress>("operatorTransferAddress"),
      field<&Record::operatorTransferInn>("operatorTransferInn"),
      field<&Record::providerPhone>("providerPhone"),
      field<&Record::fnsSiteUrl>("fnsSiteUrl"),
      field<&Record::property>("property"),
      field<&Record::properties>("properties"),
      field<&Record::requestNumber>("requestNumber"),
      field<&Record::cashReceived>("cashReceived"),
      field<&Record::cashBack>("cashBack"),
      field<&Record::applyNds20>("applyNds20"),
  };
};

// Unlike in ReceiptSchema, retailAddress and retailPlace come before operator here, and
// correctionType and correctionBase sit between machineNumber and buyerPhoneOrEmail. Since tuple
// order sets the written key order, moving an entry changes the text.
struct ReceiptCorrectionSchema {
  using Record = ReceiptCorrection;
  static constexpr std::string_view name = "ReceiptCorrection";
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
      field<&Record::buyerInn>("buyerInn"),
      field<&Record::shiftNumber>("shiftNumber"),
      field<&Record::operationType>("operationType"),
      field<&Record::taxationType>("taxationType"),
      field<&Record::retailAddress>("retailAddress"),
      field<&Record::retailPlace>("retailPlace"),
      field<&Record::operator_>("operator"),
      field<&Record::operatorInn>("operatorInn"),
      field<&Record::kktRegId>("kktRegId"),
      field<&Record::machineNumber>("machineNumber"),
      field<&Record::correctionType>("correctionType"),
      field<&Record::correctionBase>("correctionBase"),
      field<&Record::buyerPhoneOrEmail>("buyerPhoneOrEmail"),
      field<&Record::items>("items"),
      field<&Record::totalSum>("totalSum"),
      field<&Record::cashTotalSum>("cashTotalSum"),
      field<&Record::ecashTotalSum>("ecashTotalSum"),
      field<&Record::prepaidSum>("prepaidSum"),
      field<&Record::creditSum>("creditSum"),
      field<&Record::provisionSum>("provisionSum"),
      field<&Record::nds18>("nds18"),
      field<&Record::nds10>("nds10"),
      field<&Record::nds0>("nds0"),
      field<&Record::ndsNo>("ndsNo"),
      field<&Record::nds18118>("nds18118"),
      field<&Record::nds10110>("nds10110"),
      field<&Record::internetSign>("internetSign"),
      field<&Record::sellerEmail>("sellerEmail"),
      field<&Record::paymentAgentTypes>("paymentAgentTypes"),
      field<&Record::operatorPhoneToTransfer>("operatorPhoneToTransfer"),
      field<&Record::paymentAgentOperation>("paymentAgentOperation"),
      field<&Record::paymentAgentPhone>("paymentAgentPhone"),
      field<&Record::operatorToReceivePhone>("operatorToReceivePhone"),
      field<&Record::operatorTransferName>("operatorTransferName"),
      field<&Record::operatorTransferAddress>("operatorTransferAddress"),
      field<&Record::operatorTransferInn>("operatorTransferInn"),
      field<&Record::providerPhone>("providerPhone"),
      field<&Record::fnsSiteUrl>("fnsSiteUrl"),
      field<&Record::property>("property"),
      field<&Record::properties>("properties"),
      field<&Record::requestNumber>("requestNumber"),
  };
};

// Reads an optional list of T into a local that starts as nullopt, so whatever the reader leaves
// unset is returned as absent. The error of a failing status is moved into the Result rather than
// copied.
template <class T>
Result<std::optional<std::vector<T>>> read_list(const JsonValue& value) {
  std::optional<std::vector<T>> list;
  if (auto status = json_read::ValueReader<std::optional<std::vector<T>>>::read(value, list); !status) {
    return std::unexpected(std::move(status.error()));
  }
  // Returning list converts it to a successful Result holding the optional.
  return list;
}

}  // namespace

// Each deserialize returns read_record's Result, and each serialize appends the record's object
// through write_record.
Result<Property> Property::deserialize(const JsonValue& value) { return json_read::read_record<PropertySchema>(value); }
void Property::serialize(std::string& out) const { json_write::write_record<PropertySchema>(out, *this); }

Result<CorrectionBase> CorrectionBase::deserialize(const JsonValue& value) {
  return json_read::read_record<CorrectionBaseSchema>(value);
}
void CorrectionBase::serialize(std::string& out) const { json_write::write_record<CorrectionBaseSchema>(out, *this); }

Result<Receipt> Receipt::deserialize(const JsonValue& value) { return json_read::read_record<ReceiptSchema>(value); }
void Receipt::serialize(std::string& out) const { json_write::write_record<ReceiptSchema>(out, *this); }

// Kept apart from Receipt because its schema holds the correction fields and a different key
// order.
Result<ReceiptCorrection> ReceiptCorrection::deserialize(const JsonValue& value) {
  return json_read::read_record<ReceiptCorrectionSchema>(value);
}
void ReceiptCorrection::serialize(std::string& out) const {
  json_write::write_record<ReceiptCorrectionSchema>(out, *this);
}

// read_list sits in an unnamed namespace, so these two wrappers are how code outside this file
// reads items and properties lists.
Result<std::optional<std::vector<Row>>> read_items(const JsonValue& value) { return read_list<Row>(value); }

Result<std::optional<std::vector<Property>>> read_properties(const JsonValue& value) {
  return read_list<Property>(value);
}

// Takes a plain vector rather than an optional, so the properties key is always written when this
// is called, even for an empty vector.
void write_properties(json_write::ObjectWriter& object, const std::vector<Property>& properties) {
  json_write::ValueWriter<std::vector<Property>>::write(object.plain_key("properties"), properties);
}

}  // namespace docs_parser::ffd2
