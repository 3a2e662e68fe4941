#pragma once
// The FFD 1.2 cash receipt and correction receipt. The same records carry a client's request (which
// leaves out what only registration produces) and the registered document read back, so every field
// is optional here; which fields a registration needs is decided by validation.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "docs_parser/ffd4/items.hpp"
#include "docs_parser/ffd4/requisites.hpp"
#include "docs_parser/json_read.hpp"

namespace docs_parser::ffd4 {

// Cash receipt (document type 3, or 4 for a strict reporting form).
struct Receipt {
  std::optional<std::uint32_t> code;
  std::optional<std::uint32_t> documentFormatVersion;
  std::optional<std::string> dateTime;
  std::optional<std::uint32_t> fiscalDocumentNumber;
  std::optional<std::string> fiscalDriveNumber;
  std::optional<std::uint32_t> fiscalSign;
  std::optional<std::string> user;
  std::optional<std::string> userInn;
  std::optional<Buyer> buyer;
  std::optional<std::uint32_t> requestNumber;
  std::optional<std::uint32_t> shiftNumber;
  std::optional<std::uint32_t> operationType;
  std::optional<std::uint32_t> taxationType;  // bit number of the taxation system, not a mask
  std::optional<std::string> operator_;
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
  std::optional<std::uint64_t> nds20;
  std::optional<std::uint64_t> nds10;
  std::optional<std::uint64_t> nds0;
  std::optional<std::uint64_t> ndsNo;
  std::optional<std::uint64_t> nds20120;
  std::optional<std::uint64_t> nds10110;
  std::optional<bool> internetSign;
  std::optional<std::string> sellerEmail;
  std::optional<std::vector<std::uint8_t>> checkMarkingCodeResult;  // one per occurrence
  std::optional<std::string> fnsSiteUrl;
  std::optional<Operation> operation;
  std::optional<std::string> receiptProperty;
  std::optional<UserProperty> userProperty;
  std::optional<std::vector<SpecificProperty>> specificProperty;
  // Not fiscal requisites: what the cashier took and gave back, and the 20 % VAT switch.
  std::optional<std::uint64_t> cashReceived;
  std::optional<std::uint64_t> cashBack;
  std::optional<bool> applyNds20;

  static Result<Receipt> deserialize(const JsonValue& value);
  // Appends the record as a JSON object of its present fields.
  void serialize(std::string& out) const;

  bool operator==(const Receipt&) const = default;
};

// Correction receipt (document type 31, or 41 for a strict reporting form).
struct ReceiptCorrection {
  std::optional<std::uint32_t> code;
  std::optional<std::uint32_t> documentFormatVersion;
  std::optional<std::string> dateTime;
  std::optional<std::uint32_t> fiscalDocumentNumber;
  std::optional<std::string> fiscalDriveNumber;
  std::optional<std::uint32_t> fiscalSign;
  std::optional<std::string> user;
  std::optional<std::string> userInn;
  std::optional<Buyer> buyer;
  std::optional<std::uint32_t> requestNumber;
  std::optional<std::uint32_t> shiftNumber;
  std::optional<std::uint32_t> operationType;
  std::optional<std::uint32_t> taxationType;  // bit number of the taxation system, not a mask
  std::optional<std::string> operator_;
  std::optional<std::string> operatorInn;
  std::optional<std::string> kktRegId;
  std::optional<std::uint32_t> correctionType;
  std::optional<CorrectionBase> correctionBase;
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
  std::optional<std::uint64_t> nds20;
  std::optional<std::uint64_t> nds10;
  std::optional<std::uint64_t> nds0;
  std::optional<std::uint64_t> ndsNo;
  std::optional<std::uint64_t> nds20120;
  std::optional<std::uint64_t> nds10110;
  std::optional<bool> internetSign;
  std::optional<std::string> sellerEmail;
  std::optional<std::vector<std::uint8_t>> checkMarkingCodeResult;
  std::optional<std::string> fnsSiteUrl;
  std::optional<Operation> operation;
  std::optional<std::string> receiptProperty;
  std::optional<UserProperty> userProperty;
  std::optional<std::vector<SpecificProperty>> specificProperty;

  static Result<ReceiptCorrection> deserialize(const JsonValue& value);
  // Appends the record as a JSON object of its present fields.
  void serialize(std::string& out) const;

  bool operator==(const ReceiptCorrection&) const = default;
};

}  // namespace docs_parser::ffd4
