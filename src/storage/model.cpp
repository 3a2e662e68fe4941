/*
 * Builds the INSERT and UPDATE texts that save prepares, from the record's named parameters, and
 * renders single field values for debug_string. A column name is always its parameter without the
 * leading colon, so the parameter list alone fixes both the column order and the bound names.
 * Absent optional values render as null.
 */
#include "storage/model.hpp"

#include <fmt/format.h>

namespace storage::model {

// Column and value lists are built in one pass so they stay in the same order; for [":a", ":b"] on
// t the result is INSERT INTO t (a, b) VALUES (:a, :b), and an empty list gives empty parentheses
// on both sides.
std::string insert_sql(std::string_view table, std::span<const std::string_view> params) {
  std::string columns, values;
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (i) {
      columns += ", ";
      values += ", ";
    }
    columns += params[i].substr(1);
    values += params[i];
  }
  return fmt::format("INSERT INTO {} ({}) VALUES ({})", table, columns, values);
}

// The list excludes :id, yet the WHERE clause binds it, so the caller's parameters must still
// include :id, as params() does.
std::string update_sql(std::string_view table, std::span<const std::string_view> params) {
  std::string sets;
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (i) sets += ", ";
    sets += params[i].substr(1);
    sets += " = ";
    sets += params[i];
  }
  return fmt::format("UPDATE {} SET {} WHERE id = :id", table, sets);
}

namespace {
// Shared by the optional overloads: absent gives null, present gives the plain overload's text.
template <class T>
std::string optional_value(const std::optional<T>& v) {
  return v ? debug_value(*v) : std::string("null");
}
}  // namespace

std::string debug_value(std::int64_t v) { return std::to_string(v); }
std::string debug_value(std::uint32_t v) { return std::to_string(v); }
std::string debug_value(std::int32_t v) { return std::to_string(v); }
std::string debug_value(bool v) { return v ? "true" : "false"; }
std::string debug_value(const std::string& v) { return fmt::format("\"{}\"", v); }
std::string debug_value(const std::optional<std::int64_t>& v) { return optional_value(v); }
std::string debug_value(const std::optional<std::uint32_t>& v) { return optional_value(v); }
std::string debug_value(const std::optional<std::int32_t>& v) { return optional_value(v); }
std::string debug_value(const std::optional<bool>& v) { return optional_value(v); }
std::string debug_value(const std::optional<std::string>& v) { return optional_value(v); }

}  // namespace storage::model
