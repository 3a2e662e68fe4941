#pragma once
// The service's own cash counters of a shift, carried by the X and Z reports. Counts are unsigned,
// amounts signed kopecks. Every field is optional.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "docs_parser/json_read.hpp"
#include "docs_parser/json_write.hpp"

namespace docs_parser {

struct NotFiscalSumReport {
  std::optional<std::uint32_t> depositCount;
  std::optional<std::int64_t> depositAmount;
  std::optional<std::uint32_t> withdrawalCount;
  std::optional<std::int64_t> withdrawalAmount;
  std::optional<std::uint32_t> encashmentCount;
  std::optional<std::int64_t> encashmentAmount;
  std::optional<std::int64_t> proceeds;
  std::optional<std::int64_t> cash;

  static Result<NotFiscalSumReport> deserialize(const JsonValue& value);
  // Appends the record as a JSON object ({} when no field is present).
  void serialize(std::string& out) const;
  // Appends the member "notFiscalSumReport": the record, or null when absent (the Z report).
  static void serialize(json_write::ObjectWriter& object, const std::optional<NotFiscalSumReport>& record);
  JsonValue to_value() const;
  // Sets "notFiscalSumReport" in the template context: the record's value, or null when absent.
  // Fails only when `context` is neither an object nor null.
  static std::expected<void, std::string> to_value(JsonValue& context, const std::optional<NotFiscalSumReport>& record);

  bool operator==(const NotFiscalSumReport&) const = default;
};

}  // namespace docs_parser
