#pragma once
// Settlement counter blocks of the FFD 1.2 reports: the totals of the fiscal drive, of a shift and
// of the documents not yet passed to the operator. Every field is optional; a missing field stays
// distinct from zero. Counts are 32-bit, sums are 64-bit kopecks.
//
// The four settlement signs come in different orders in the two block records, and the receipt
// count is first in OperationSumReport but last in OperationCorrectionSumReport: the declaration
// order below is the JSON key order and the order of the array form, so keep it as it is.

#include <cstdint>
#include <optional>
#include <string>

#include "docs_parser/json_read.hpp"

namespace docs_parser::ffd4 {

// Counters of one settlement sign.
struct OperationSumReport {
  std::optional<std::uint32_t> receiptCount;
  std::optional<std::uint64_t> cashSum;
  std::optional<std::uint64_t> ecashSum;
  std::optional<std::uint64_t> prepaidSum;
  std::optional<std::uint64_t> creditSum;
  std::optional<std::uint64_t> provisionSum;
  std::optional<std::uint64_t> totalSum;
  std::optional<std::uint64_t> nds20;
  std::optional<std::uint64_t> nds10;
  std::optional<std::uint64_t> nds20120;
  std::optional<std::uint64_t> nds10110;
  std::optional<std::uint64_t> nds0;
  std::optional<std::uint64_t> ndsNo;

  static Result<OperationSumReport> deserialize(const JsonValue& value);
  // Appends the record as a JSON object of its present fields.
  void serialize(std::string& out) const;

  bool operator==(const OperationSumReport&) const = default;
};

// Correction counters of one settlement sign (receipt count last).
struct OperationCorrectionSumReport {
  std::optional<std::uint64_t> cashSum;
  std::optional<std::uint64_t> ecashSum;
  std::optional<std::uint64_t> prepaidSum;
  std::optional<std::uint64_t> creditSum;
  std::optional<std::uint64_t> provisionSum;
  std::optional<std::uint64_t> totalSum;
  std::optional<std::uint32_t> receiptCount;

  static Result<OperationCorrectionSumReport> deserialize(const JsonValue& value);
  // Appends the record as a JSON object of its present fields.
  void serialize(std::string& out) const;

  bool operator==(const OperationCorrectionSumReport&) const = default;
};

// Correction counters: sell, buy, sell return, buy return.
struct CorrectionSumReport {
  std::optional<std::uint32_t> receiptCount;
  std::optional<OperationCorrectionSumReport> sellOper;
  std::optional<OperationCorrectionSumReport> buyOper;
  std::optional<OperationCorrectionSumReport> sellReturnOper;
  std::optional<OperationCorrectionSumReport> buyReturnOper;

  static Result<CorrectionSumReport> deserialize(const JsonValue& value);
  // Appends the record as a JSON object of its present fields.
  void serialize(std::string& out) const;

  bool operator==(const CorrectionSumReport&) const = default;
};

// One totals block: sell, sell return, buy, buy return, then the correction counters. The
// documents' keys fiscalDriveSumReports and shiftSumReports hold one such block each.
struct FiscalDriveSumReport {
  std::optional<std::uint32_t> receiptCount;
  std::optional<OperationSumReport> sellOper;
  std::optional<OperationSumReport> sellReturnOper;
  std::optional<OperationSumReport> buyOper;
  std::optional<OperationSumReport> buyReturnOper;
  std::optional<CorrectionSumReport> receiptCorrection;

  static Result<FiscalDriveSumReport> deserialize(const JsonValue& value);
  // Appends the record as a JSON object of its present fields.
  void serialize(std::string& out) const;

  bool operator==(const FiscalDriveSumReport&) const = default;
};

}  // namespace docs_parser::ffd4
