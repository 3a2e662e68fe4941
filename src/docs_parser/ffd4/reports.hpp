#pragma once
// The FFD 1.2 report documents: registration and re-registration reports, shift opening and
// closing, the settlement state report and the closing of the fiscal drive.
//
// Every field is optional and has no default: a missing field, an empty text and an empty list
// are three different things. Declaration order is the JSON key order and the order of the array
// form. Code lists (taxationTypes, signsOfUsage, correctionReasonCodes, operatorMessages) hold one
// bit number or code per element, never a mask. additionalData is Base64 text, kept undecoded.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "docs_parser/ffd4/counters.hpp"
#include "docs_parser/json_read.hpp"

namespace docs_parser::ffd4 {

// Registration report (document type 1).
struct FiscalReport {
  std::optional<std::uint32_t> code;
  std::optional<std::uint32_t> documentFormatVersion;
  std::optional<std::string> dateTime;
  std::optional<std::uint32_t> fiscalDocumentNumber;
  std::optional<std::string> fiscalDriveNumber;
  std::optional<std::uint32_t> fiscalSign;
  std::optional<std::string> user;
  std::optional<std::string> userInn;
  std::optional<std::vector<std::uint32_t>> taxationTypes;
  std::optional<std::string> kktRegId;
  std::optional<bool> offlineMode;
  std::optional<bool> encryptionSign;
  std::optional<bool> autoMode;
  std::optional<std::string> machineNumber;
  std::optional<std::vector<std::uint32_t>> signsOfUsage;
  std::optional<bool> printInMachineSign;
  std::optional<bool> bsoSign;
  std::optional<bool> internetSign;
  std::optional<bool> exciseDutyProductSign;
  std::optional<bool> markingSign;
  std::optional<bool> serviceSign;
  std::optional<bool> gamblingSign;
  std::optional<bool> lotterySign;
  std::optional<bool> lombardSign;
  std::optional<bool> insuranceSign;
  std::optional<std::string> kktNumber;
  std::optional<std::string> operator_;
  std::optional<std::string> operatorInn;
  std::optional<std::string> retailAddress;
  std::optional<std::string> retailPlace;
  std::optional<std::string> fnsSiteUrl;
  std::optional<std::string> sellerEmail;
  std::optional<std::string> ofdInn;
  std::optional<std::string> ofdName;
  std::optional<std::string> kktVersion;
  std::optional<std::uint32_t> documentKktVersion;
  std::optional<std::uint32_t> documentFdVersion;
  std::optional<std::uint32_t> fdKeyResource;
  std::optional<std::string> additionalProperty;
  std::optional<std::string> additionalData;
  std::optional<bool> disableMarkingEncryption;

  static Result<FiscalReport> deserialize(const JsonValue& value);
  // Appends the record as a JSON object of its present fields.
  void serialize(std::string& out) const;

  bool operator==(const FiscalReport&) const = default;
};

// Report on changed registration parameters (document type 11): the registration report's
// fields, then the change reasons and the fiscal drive's totals before the last flag.
struct FiscalReportCorrection {
  std::optional<std::uint32_t> code;
  std::optional<std::uint32_t> documentFormatVersion;
  std::optional<std::string> dateTime;
  std::optional<std::uint32_t> fiscalDocumentNumber;
  std::optional<std::string> fiscalDriveNumber;
  std::optional<std::uint32_t> fiscalSign;
  std::optional<std::string> user;
  std::optional<std::string> userInn;
  std::optional<std::vector<std::uint32_t>> taxationTypes;
  std::optional<std::string> kktRegId;
  std::optional<bool> offlineMode;
  std::optional<bool> encryptionSign;
  std::optional<bool> autoMode;
  std::optional<std::string> machineNumber;
  std::optional<std::vector<std::uint32_t>> signsOfUsage;
  std::optional<bool> printInMachineSign;
  std::optional<bool> bsoSign;
  std::optional<bool> internetSign;
  std::optional<bool> exciseDutyProductSign;
  std::optional<bool> markingSign;
  std::optional<bool> serviceSign;
  std::optional<bool> gamblingSign;
  std::optional<bool> lotterySign;
  std::optional<bool> lombardSign;
  std::optional<bool> insuranceSign;
  std::optional<std::string> kktNumber;
  std::optional<std::string> operator_;
  std::optional<std::string> operatorInn;
  std::optional<std::string> retailAddress;
  std::optional<std::string> retailPlace;
  std::optional<std::string> fnsSiteUrl;
  std::optional<std::string> sellerEmail;
  std::optional<std::string> ofdInn;
  std::optional<std::string> ofdName;
  std::optional<std::string> kktVersion;
  std::optional<std::uint32_t> documentKktVersion;
  std::optional<std::uint32_t> documentFdVersion;
  std::optional<std::uint32_t> fdKeyResource;
  std::optional<std::string> additionalProperty;
  std::optional<std::string> additionalData;
  std::optional<std::vector<std::uint32_t>> correctionReasonCodes;
  std::optional<FiscalDriveSumReport> fiscalDriveSumReports;
  std::optional<bool> disableMarkingEncryption;

  static Result<FiscalReportCorrection> deserialize(const JsonValue& value);
  // Appends the record as a JSON object of its present fields.
  void serialize(std::string& out) const;

  bool operator==(const FiscalReportCorrection&) const = default;
};

// Shift opening report (document type 2).
struct OpenShift {
  std::optional<std::uint32_t> code;
  std::optional<std::uint32_t> documentFormatVersion;
  std::optional<std::string> dateTime;
  std::optional<std::uint32_t> fiscalDocumentNumber;
  std::optional<std::string> fiscalDriveNumber;
  std::optional<std::uint32_t> fiscalSign;
  std::optional<std::string> user;
  std::optional<std::string> userInn;
  std::optional<std::string> operator_;
  std::optional<std::string> operatorInn;
  std::optional<std::string> retailAddress;
  std::optional<std::string> retailPlace;
  std::optional<std::uint32_t> shiftNumber;
  std::optional<std::string> kktRegId;
  std::optional<bool> ofdResponseTimeoutSign;
  std::optional<bool> fiscalDriveReplaceRequiredSign;
  std::optional<bool> fiscalDriveMemoryExceededSign;
  std::optional<bool> fiscalDriveExhaustionSign;
  std::optional<std::vector<std::uint32_t>> operatorMessages;
  std::optional<std::string> kktVersion;
  std::optional<std::uint32_t> documentKktVersion;
  std::optional<std::string> additionalProperty;
  std::optional<std::string> additionalData;
  // Outcome of the marking-key update run with the opening: 1 and 2 mean "not performed".
  std::optional<std::string> updateMarkingKeysResult;
  std::optional<std::uint32_t> updateMarkingKeysStatus;
  std::optional<std::string> updateMarkingKeysError;

  static Result<OpenShift> deserialize(const JsonValue& value);
  // Appends the record as a JSON object of its present fields.
  void serialize(std::string& out) const;

  bool operator==(const OpenShift&) const = default;
};

// Report on the current state of settlements (document type 21).
struct CurrentStateReport {
  std::optional<std::uint32_t> code;
  std::optional<std::uint32_t> documentFormatVersion;
  std::optional<std::string> dateTime;
  std::optional<std::uint32_t> fiscalDocumentNumber;
  std::optional<std::string> fiscalDriveNumber;
  std::optional<std::uint32_t> fiscalSign;
  std::optional<std::string> user;
  std::optional<std::string> userInn;
  std::optional<std::string> retailAddress;
  std::optional<std::string> retailPlace;
  std::optional<std::uint32_t> shiftNumber;
  std::optional<bool> offlineMode;
  std::optional<std::uint32_t> notTransmittedDocumentNumber;
  std::optional<std::uint32_t> notTransmittedDocumentsQuantity;
  std::optional<std::uint32_t> notTransmittedNotificationsQuantity;
  std::optional<std::string> notTransmittedDocumentDateTime;
  std::optional<std::uint32_t> fdKeyResource;
  std::optional<std::string> kktRegId;
  std::optional<FiscalDriveSumReport> fiscalDriveSumReports;
  std::optional<CorrectionSumReport> notTransmittedDocumentsSumReports;
  std::optional<std::string> additionalProperty;
  std::optional<std::string> additionalData;

  static Result<CurrentStateReport> deserialize(const JsonValue& value);
  // Appends the record as a JSON object of its present fields.
  void serialize(std::string& out) const;

  bool operator==(const CurrentStateReport&) const = default;
};

// Shift closing report (document type 5).
struct CloseShift {
  std::optional<std::uint32_t> code;
  std::optional<std::uint32_t> documentFormatVersion;
  std::optional<std::string> dateTime;
  std::optional<std::uint32_t> fiscalDocumentNumber;
  std::optional<std::string> fiscalDriveNumber;
  std::optional<std::uint32_t> fiscalSign;
  std::optional<std::string> user;
  std::optional<std::string> userInn;
  std::optional<std::string> operator_;
  std::optional<std::string> operatorInn;
  std::optional<std::string> retailAddress;
  std::optional<std::string> retailPlace;
  std::optional<std::uint32_t> shiftNumber;
  std::optional<std::string> kktRegId;
  std::optional<std::uint32_t> receiptsQuantity;
  std::optional<std::uint32_t> documentsQuantity;
  std::optional<std::uint32_t> notTransmittedDocumentsQuantity;
  std::optional<std::uint32_t> notTransmittedNotificationsQuantity;
  std::optional<std::string> notTransmittedDocumentDateTime;
  std::optional<bool> ofdResponseTimeoutSign;
  std::optional<bool> fiscalDriveReplaceRequiredSign;
  std::optional<bool> fiscalDriveMemoryExceededSign;
  std::optional<bool> fiscalDriveExhaustionSign;
  std::optional<std::vector<std::uint32_t>> operatorMessages;
  std::optional<std::uint8_t> invalidMarkingCodeSigns;            // bit set
  std::optional<std::uint8_t> invalidRequestOrNotificationSigns;  // bit set
  std::optional<FiscalDriveSumReport> shiftSumReports;
  std::optional<FiscalDriveSumReport> fiscalDriveSumReports;
  std::optional<std::uint32_t> fdKeyResource;
  std::optional<std::string> additionalProperty;
  std::optional<std::string> additionalData;

  static Result<CloseShift> deserialize(const JsonValue& value);
  // Appends the record as a JSON object of its present fields.
  void serialize(std::string& out) const;

  bool operator==(const CloseShift&) const = default;
};

// Report on closing the fiscal drive (document type 6).
struct CloseArchive {
  std::optional<std::uint32_t> code;
  std::optional<std::uint32_t> documentFormatVersion;
  std::optional<std::string> dateTime;
  std::optional<std::uint32_t> fiscalDocumentNumber;
  std::optional<std::string> fiscalDriveNumber;
  std::optional<std::uint32_t> fiscalSign;
  std::optional<std::string> user;
  std::optional<std::string> userInn;
  std::optional<std::string> operator_;
  std::optional<std::string> operatorInn;
  std::optional<std::string> retailAddress;
  std::optional<std::string> retailPlace;
  std::optional<std::uint32_t> shiftNumber;
  std::optional<std::string> kktRegId;
  std::optional<FiscalDriveSumReport> fiscalDriveSumReports;
  std::optional<std::string> additionalProperty;
  std::optional<std::string> additionalData;

  static Result<CloseArchive> deserialize(const JsonValue& value);
  // Appends the record as a JSON object of its present fields.
  void serialize(std::string& out) const;

  bool operator==(const CloseArchive&) const = default;
};

}  // namespace docs_parser::ffd4
