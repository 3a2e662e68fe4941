/*
 * Helpers for building document queries: reading `code_id` as a signed 32-bit value, and appending
 * an IN filter together with its positional parameters.
 */
#include "storage/document.hpp"

namespace storage::document {

DbResult<std::int32_t> read_code_id(const Statement& row) { return row.get<std::int32_t>("code_id"); }

void push_in_condition(std::string& sql, std::vector<ParamValue>& params, std::string_view column,
                       std::span<const std::int64_t> values) {
  if (values.empty()) return;
  sql += " and ";
  sql += column;
  sql += " in (";
  for (std::size_t i = 0; i < values.size(); ++i) {
    // For values {4, 7, 9} this appends " and <column> in (?,?,?)" and params gains 4, 7, 9 in
    // that order, matching the placeholders.
    sql += i == 0 ? "?" : ",?";
    params.emplace_back(values[i]);
  }
  sql += ")";
}

}  // namespace storage::document
