#pragma once
// The FFD 1.05 cash receipt (document type 3, 4 as a strict reporting form) and correction receipt
// (31, 41), with their user properties and correction basis.
//
// Declaration order is the JSON key order and the array form's order; every field is optional.
// Sums are kopecks. The correction receipt moves retailAddress and retailPlace before operator,
// adds correctionType and correctionBase after machineNumber, and has no cashReceived, cashBack or
// applyNds20.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "docs_parser/ffd2/rows.hpp"
#include "docs_parser/json_read.hpp"
#include "docs_parser/json_write.hpp"

namespace docs_parser::ffd2 {

// A user property (tag 1084): name (1085) and value (1086).
struct Property {
  std::optional<std::string> name;
  std::optional<std::string> value;

  static Result<Property> deserialize(const JsonValue& value);
  void serialize(std::string& out) const;

  bool operator==(const Property&) const = default;
};

struct Receipt {
  std::optional<std::uint32_t> code;
  std::optional<std::uint32_t> documentFormatVersion;
  std::optional<std::string> dateTime;
  std::optional<std::uint32_t> fiscalDocumentNumber;
  std::optional<std::string> fiscalDriveNumber;
  std::optional<std::uint32_t> fiscalSign;
  std::optional<std::string> user;
  std::optional<std::string> userInn;
  std::optional<std::string> buyer;
  std::optional<std::string> buyerInn;
  std::optional<std::uint32_t> shiftNumber;
  std::optional<std::uint32_t> operationType;
  std::optional<std::uint32_t> taxationType;
  std::optional<std::string> operator_;  // key "operator"
  std::optional<std::string> operatorInn;
  std::optional<std::string> kktRegId;
  std::optional<std::string> machineNumber;
  std::optional<std::string> retailAddress;
  std::optional<std::string> retailPlace;
  std::optional<std::string> buyerPhoneOrEmail;
  std::optional<std::vector<Row>> items;
  std::optional<std::uint64_t> totalSum;
  std::optional<std::uint64_t> cashTotalSum;
  std::optional<std::uint64_t> ecashTotalSum;
  std::optional<std::uint64_t> prepaidSum;
  std::optional<std::uint64_t> creditSum;
  std::optional<std::uint64_t> provisionSum;
  std::optional<std::uint64_t> nds18;
  std::optional<std::uint64_t> nds10;
  std::optional<std::uint64_t> nds0;
  std::optional<std::uint64_t> ndsNo;
  std::optional<std::uint64_t> nds18118;
  std::optional<std::uint64_t> nds10110;
  std::optional<bool> internetSign;
  std::optional<std::string> sellerEmail;
  std::optional<std::vector<std::uint32_t>> paymentAgentTypes;
  std::optional<std::vector<std::string>> operatorPhoneToTransfer;
  std::optional<std::string> paymentAgentOperation;
  std::optional<std::vector<std::string>> paymentAgentPhone;
  std::optional<std::vector<std::string>> operatorToReceivePhone;
  std::optional<std::string> operatorTransferName;
  std::optional<std::string> operatorTransferAddress;
  std::optional<std::string> operatorTransferInn;
  std::optional<std::vector<std::string>> providerPhone;
  std::optional<std::string> fnsSiteUrl;
  std::optional<std::string> property;
  std::optional<std::vector<Property>> properties;
  std::optional<std::uint32_t> requestNumber;
  std::optional<std::uint64_t> cashReceived;  // not a fiscal attribute
  std::optional<std::uint64_t> cashBack;      // not a fiscal attribute
  std::optional<bool> applyNds20;

  static Result<Receipt> deserialize(const JsonValue& value);
  // Appends the body object.
  void serialize(std::string& out) const;

  bool operator==(const Receipt&) const = default;
};

// The basis of a correction (tag 1174). The date is text, held as it came.
struct CorrectionBase {
  std::optional<std::string> correctionDocumentDate;
  std::optional<std::string> correctionDocumentNumber;

  static Result<CorrectionBase> deserialize(const JsonValue& value);
  void serialize(std::string& out) const;

  bool operator==(const CorrectionBase&) const = default;
};

struct ReceiptCorrection {
  std::optional<std::uint32_t> code;
  std::optional<std::uint32_t> documentFormatVersion;
  std::optional<std::string> dateTime;
  std::optional<std::uint32_t> fiscalDocumentNumber;
  std::optional<std::string> fiscalDriveNumber;
  std::optional<std::uint32_t> fiscalSign;
  std::optional<std::string> user;
  std::optional<std::string> userInn;
  std::optional<std::string> buyer;
  std::optional<std::string> buyerInn;
  std::optional<std::uint32_t> shiftNumber;
  std::optional<std::uint32_t> operationType;
  std::optional<std::uint32_t> taxationType;
  std::optional<std::string> retailAddress;
  std::optional<std::string> retailPlace;
  std::optional<std::string> operator_;  // key "operator"
  std::optional<std::string> operatorInn;
  std::optional<std::string> kktRegId;
  std::optional<std::string> machineNumber;
  std::optional<std::uint32_t> correctionType;
  std::optional<CorrectionBase> correctionBase;
  std::optional<std::string> buyerPhoneOrEmail;
  std::optional<std::vector<Row>> items;
  std::optional<std::uint64_t> totalSum;
  std::optional<std::uint64_t> cashTotalSum;
  std::optional<std::uint64_t> ecashTotalSum;
  std::optional<std::uint64_t> prepaidSum;
  std::optional<std::uint64_t> creditSum;
  std::optional<std::uint64_t> provisionSum;
  std::optional<std::uint64_t> nds18;
  std::optional<std::uint64_t> nds10;
  std::optional<std::uint64_t> nds0;
  std::optional<std::uint64_t> ndsNo;
  std::optional<std::uint64_t> nds18118;
  std::optional<std::uint64_t> nds10110;
  std::optional<bool> internetSign;
  std::optional<std::string> sellerEmail;
  std::optional<std::vector<std::uint32_t>> paymentAgentTypes;
  std::optional<std::vector<std::string>> operatorPhoneToTransfer;
  std::optional<std::string> paymentAgentOperation;
  std::optional<std::vector<std::string>> paymentAgentPhone;
  std::optional<std::vector<std::string>> operatorToReceivePhone;
  std::optional<std::string> operatorTransferName;
  std::optional<std::string> operatorTransferAddress;
  std::optional<std::string> operatorTransferInn;
  std::optional<std::vector<std::string>> providerPhone;
  std::optional<std::string> fnsSiteUrl;
  std::optional<std::string> property;
  std::optional<std::vector<Property>> properties;
  std::optional<std::uint32_t> requestNumber;

  static Result<ReceiptCorrection> deserialize(const JsonValue& value);
  void serialize(std::string& out) const;

  bool operator==(const ReceiptCorrection&) const = default;
};

// The value of an `items` member: null -> absent, an array -> one Row per element (the first
// failing element fails the list), anything else -> invalid type.
Result<std::optional<std::vector<Row>>> read_items(const JsonValue& value);
// The value of a `properties` member, by the same rule with Property elements.
Result<std::optional<std::vector<Property>>> read_properties(const JsonValue& value);
// Appends the member "properties".
void write_properties(json_write::ObjectWriter& object, const std::vector<Property>& properties);

}  // namespace docs_parser::ffd2
