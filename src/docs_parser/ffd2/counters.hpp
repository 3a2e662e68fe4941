#pragma once
// The totals counter block of the FFD 1.05 documents (tags 1157 and 1194) and its nested records.
//
// Declaration order is the JSON key order and the order of the array form: the two 20 % keys come
// last on purpose, and OperationCorrectionSumReport has no receipt count of its own. Counts are
// 32-bit, sums 64-bit kopecks; every field is optional.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "docs_parser/json_read.hpp"
#include "docs_parser/json_write.hpp"

namespace docs_parser::ffd2 {

// Counters of one settlement sign (tags 1129-1132).
struct OperationSumReport {
  std::optional<std::uint32_t> receiptCount;
  std::optional<std::uint64_t> cashSum;
  std::optional<std::uint64_t> ecashSum;
  std::optional<std::uint64_t> prepaidSum;
  std::optional<std::uint64_t> creditSum;
  std::optional<std::uint64_t> provisionSum;
  std::optional<std::uint64_t> totalSum;
  std::optional<std::uint64_t> tax18Sum;
  std::optional<std::uint64_t> tax10Sum;
  std::optional<std::uint64_t> tax18118Sum;
  std::optional<std::uint64_t> tax10110Sum;
  std::optional<std::uint64_t> tax0Sum;
  std::optional<std::uint64_t> taxFreeSum;
  std::optional<std::uint64_t> tax20Sum;
  std::optional<std::uint64_t> tax20120Sum;

  static Result<OperationSumReport> deserialize(const JsonValue& value);
  // Appends the record as a JSON object.
  void serialize(std::string& out) const;
  // Appends the member `key`: the record's object, or null when absent.
  static void serialize(json_write::ObjectWriter& object, std::string_view key,
                        const std::optional<OperationSumReport>& record);
  // The template value: an object of the present fields.
  JsonValue to_value() const;

  bool operator==(const OperationSumReport&) const = default;
};

// Correction counters of one settlement sign (tags 1145, 1146).
struct OperationCorrectionSumReport {
  std::optional<std::uint32_t> selfCorrectionCount;
  std::optional<std::uint32_t> orderCorrectionCount;
  std::optional<std::uint64_t> cashSum;
  std::optional<std::uint64_t> ecashSum;
  std::optional<std::uint64_t> prepaidSum;
  std::optional<std::uint64_t> creditSum;
  std::optional<std::uint64_t> provisionSum;
  std::optional<std::uint64_t> totalSum;
  std::optional<std::uint64_t> tax18CorrectionSum;
  std::optional<std::uint64_t> tax10CorrectionSum;
  std::optional<std::uint64_t> tax18118CorrectionSum;
  std::optional<std::uint64_t> tax10110CorrectionSum;
  std::optional<std::uint64_t> tax0CorrectionSum;
  std::optional<std::uint64_t> taxFreeCorrectionSum;
  std::optional<std::uint64_t> tax20CorrectionSum;
  std::optional<std::uint64_t> tax20120CorrectionSum;

  static Result<OperationCorrectionSumReport> deserialize(const JsonValue& value);
  void serialize(std::string& out) const;
  static void serialize(json_write::ObjectWriter& object, std::string_view key,
                        const std::optional<OperationCorrectionSumReport>& record);
  JsonValue to_value() const;

  bool operator==(const OperationCorrectionSumReport&) const = default;
};

// Counters of correction receipts (tag 1133).
struct CorrectionSumReport {
  std::optional<std::uint32_t> receiptCorrectionCount;
  std::optional<OperationCorrectionSumReport> sellCorrection;
  std::optional<OperationCorrectionSumReport> buyCorrection;

  static Result<CorrectionSumReport> deserialize(const JsonValue& value);
  void serialize(std::string& out) const;
  JsonValue to_value() const;

  bool operator==(const CorrectionSumReport&) const = default;
};

// One totals block.
struct FiscalDriveSumReport {
  std::optional<std::uint32_t> receiptCount;
  std::optional<OperationSumReport> sellOper;
  std::optional<OperationSumReport> sellReturnOper;
  std::optional<OperationSumReport> buyOper;
  std::optional<OperationSumReport> buyReturnOper;
  std::optional<CorrectionSumReport> receiptCorrection;

  static Result<FiscalDriveSumReport> deserialize(const JsonValue& value);
  void serialize(std::string& out) const;
  // Appends the member `key`: the block's object, or null when absent (the Z report's
  // "fiscalSumReport" without a block).
  static void serialize(json_write::ObjectWriter& object, std::string_view key,
                        const std::optional<FiscalDriveSumReport>& block);
  JsonValue to_value() const;
  // Sets "fiscalSumReport" in the template context: the block's value, or null when absent.
  // Fails only when `context` is neither an object nor null.
  static std::expected<void, std::string> to_value(JsonValue& context, const std::optional<FiscalDriveSumReport>& block);

  bool operator==(const FiscalDriveSumReport&) const = default;
};

}  // namespace docs_parser::ffd2
