#pragma once
// The FFD 1.05 report documents: registration (type 1) and its change (11), shift opening (2),
// settlement state (21), shift closing (5) and fiscal drive closing (6).
//
// Declaration order is the JSON key order and the array form's order, and it differs between
// records on purpose (kktRegId before shiftNumber when opening a shift, after it when closing).
// Every field is optional. The code lists (taxationTypes, paymentAgentTypes,
// correctionReasonCodeEx, operatorMessages) hold one code per element, in the order given, never a
// bit mask. Dates are texts, held and written back unchanged.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "docs_parser/ffd2/counters.hpp"
#include "docs_parser/json_read.hpp"

namespace docs_parser::ffd2 {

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
  std::optional<bool> printInMachineSign;
  std::optional<bool> bsoSign;
  std::optional<bool> encryptionSign;
  std::optional<bool> autoMode;
  std::optional<bool> internetSign;
  std::optional<std::string> machineNumber;
  std::optional<bool> exciseDutyProductSign;
  std::optional<bool> serviceSign;
  std::optional<bool> gamblingSign;
  std::optional<bool> lotterySign;
  std::optional<std::vector<std::uint32_t>> paymentAgentTypes;
  std::optional<std::string> kktNumber;
  std::optional<std::string> operator_;  // key "operator"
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
  std::optional<std::uint32_t> fiscalReportsLeft;

  static Result<FiscalReport> deserialize(const JsonValue& value);
  // Appends the body object (also written alone, for the 1C log line).
  void serialize(std::string& out) const;

  bool operator==(const FiscalReport&) const = default;
};

// Report on changed registration parameters (document type 11): the registration report's first
// 35 fields, the reasons, the counters, and fiscalReportsLeft last.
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
  std::optional<bool> printInMachineSign;
  std::optional<bool> bsoSign;
  std::optional<bool> encryptionSign;
  std::optional<bool> autoMode;
  std::optional<bool> internetSign;
  std::optional<std::string> machineNumber;
  std::optional<bool> exciseDutyProductSign;
  std::optional<bool> serviceSign;
  std::optional<bool> gamblingSign;
  std::optional<bool> lotterySign;
  std::optional<std::vector<std::uint32_t>> paymentAgentTypes;
  std::optional<std::string> kktNumber;
  std::optional<std::string> operator_;  // key "operator"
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
  std::optional<std::uint32_t> correctionReasonCode;                  // the last reason
  std::optional<std::vector<std::uint32_t>> correctionReasonCodeEx;  // all reasons, in order
  std::optional<FiscalDriveSumReport> fiscalDriveSumReports;
  std::optional<std::uint32_t> fiscalReportsLeft;

  static Result<FiscalReportCorrection> deserialize(const JsonValue& value);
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
  std::optional<std::string> operator_;  // key "operator"
  std::optional<std::string> operatorInn;
  std::optional<std::string> retailAddress;
  std::optional<std::string> retailPlace;
  std::optional<std::string> kktRegId;
  std::optional<std::uint32_t> shiftNumber;
  std::optional<bool> ofdResponseTimeoutSign;
  std::optional<bool> fiscalDriveReplaceRequiredSign;
  std::optional<bool> fiscalDriveMemoryExceededSign;
  std::optional<bool> fiscalDriveExhaustionSign;
  std::optional<std::vector<std::uint32_t>> operatorMessages;
  std::optional<std::string> kktVersion;
  std::optional<std::uint32_t> documentKktVersion;

  static Result<OpenShift> deserialize(const JsonValue& value);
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
  std::optional<std::string> kktRegId;
  std::optional<std::uint32_t> notTransmittedDocumentNumber;
  std::optional<std::uint32_t> notTransmittedDocumentsQuantity;
  std::optional<std::string> notTransmittedDocumentDateTime;
  std::optional<FiscalDriveSumReport> fiscalDriveSumReports;
  std::optional<FiscalDriveSumReport> notTransmittedDocumentsSumReports;

  static Result<CurrentStateReport> deserialize(const JsonValue& value);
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
  std::optional<std::string> operator_;  // key "operator"
  std::optional<std::string> operatorInn;
  std::optional<std::string> retailAddress;
  std::optional<std::string> retailPlace;
  std::optional<std::uint32_t> shiftNumber;
  std::optional<std::string> kktRegId;
  std::optional<std::uint32_t> receiptsQuantity;
  std::optional<std::uint32_t> documentsQuantity;
  std::optional<std::uint32_t> notTransmittedDocumentsQuantity;
  std::optional<std::string> notTransmittedDocumentDateTime;
  std::optional<bool> ofdResponseTimeoutSign;
  std::optional<bool> fiscalDriveReplaceRequiredSign;
  std::optional<bool> fiscalDriveMemoryExceededSign;
  std::optional<bool> fiscalDriveExhaustionSign;
  std::optional<std::vector<std::uint32_t>> operatorMessages;
  std::optional<FiscalDriveSumReport> shiftSumReports;
  std::optional<FiscalDriveSumReport> fiscalDriveSumReports;
  std::optional<std::uint32_t> fdKeyResource;

  static Result<CloseShift> deserialize(const JsonValue& value);
  void serialize(std::string& out) const;

  bool operator==(const CloseShift&) const = default;
};

// Fiscal drive closing report (document type 6).
struct CloseArchive {
  std::optional<std::uint32_t> code;
  std::optional<std::uint32_t> documentFormatVersion;
  std::optional<std::string> dateTime;
  std::optional<std::uint32_t> fiscalDocumentNumber;
  std::optional<std::string> fiscalDriveNumber;
  std::optional<std::uint32_t> fiscalSign;
  std::optional<std::string> user;
  std::optional<std::string> userInn;
  std::optional<std::string> operator_;  // key "operator"
  std::optional<std::string> operatorInn;
  std::optional<std::string> retailAddress;
  std::optional<std::string> retailPlace;
  std::optional<std::uint32_t> shiftNumber;
  std::optional<std::string> kktRegId;
  std::optional<FiscalDriveSumReport> fiscalDriveSumReports;

  static Result<CloseArchive> deserialize(const JsonValue& value);
  // Appends the body object (also written alone, for the 1C log line).
  void serialize(std::string& out) const;

  bool operator==(const CloseArchive&) const = default;
};

}  // namespace docs_parser::ffd2
