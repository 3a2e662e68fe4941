/*
 * Builds `DbError` values. Each factory fixes the kind and formats the display text. Every factory
 * except `sqlite` stores SQLITE_OK as the code, so `sqlite_code()` is non-zero only for SQLite
 * failures. `debug` wraps the same text in a kind name for logs. `storage_class_name` turns
 * SQLite's type codes into the names used in those messages.
 */
#include "storage/db_error.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

namespace storage {

std::string_view storage_class_name(int storage_class) {
  switch (storage_class) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    // Any code other than the four listed, including SQLITE_NULL, maps to "Null".
    default: return "Null";
  }
}

DbError DbError::sqlite(int code, std::string message) {
  return DbError(Kind::Sqlite, code, std::move(message));
}

DbError DbError::no_rows() { return DbError(Kind::NoRows, SQLITE_OK, "Query returned no rows"); }

DbError DbError::invalid_column_type(int storage_class, int index, std::string_view name) {
  // For example, `invalid_column_type(SQLITE_NULL, 3, "ffd")` gives "Invalid column type Null at
  // index: 3, name: ffd".
  return DbError(Kind::InvalidColumnType, SQLITE_OK,
                 fmt::format("Invalid column type {} at index: {}, name: {}",
                             storage_class_name(storage_class), index, name));
}

DbError DbError::out_of_range(std::int64_t value, int index) {
  return DbError(Kind::IntegralValueOutOfRange, SQLITE_OK,
                 fmt::format("Integer {} out of range at index {}", value, index));
}

DbError DbError::invalid_column_name(std::string_view name) {
  return DbError(Kind::InvalidColumnName, SQLITE_OK, fmt::format("Invalid column name: {}", name));
}

DbError DbError::invalid_column_index(int index) {
  return DbError(Kind::InvalidColumnIndex, SQLITE_OK, fmt::format("Invalid column index: {}", index));
}

DbError DbError::invalid_parameter_name(std::string_view name) {
  return DbError(Kind::InvalidParameterName, SQLITE_OK,
                 fmt::format("Invalid parameter name: {}", name));
}

// For example, given 1 and needed 2 gives "Wrong number of parameters passed to query. Got 1,
// needed 2".
DbError DbError::invalid_parameter_count(std::size_t given, std::size_t needed) {
  return DbError(Kind::InvalidParameterCount, SQLITE_OK,
                 fmt::format("Wrong number of parameters passed to query. Got {}, needed {}", given,
                             needed));
}

DbError DbError::changed_rows(std::int64_t count) {
  return DbError(Kind::ChangedRows, SQLITE_OK, fmt::format("Query changed {} rows", count));
}

DbError DbError::invalid_utf8(int index, std::string_view name) {
  return DbError(Kind::InvalidUtf8, SQLITE_OK,
                 fmt::format("Invalid UTF-8 text at index: {}, name: {}", index, name));
}

std::string DbError::debug() const {
  switch (kind_) {
    // Only this kind shows its code, as in `SqliteFailure(19, "UNIQUE constraint failed: ...")`.
    case Kind::Sqlite: return fmt::format("SqliteFailure({}, \"{}\")", code_, text_);
    // The text of NoRows is fixed, so the debug form leaves it out.
    case Kind::NoRows: return "QueryReturnedNoRows";
    case Kind::InvalidColumnType: return fmt::format("InvalidColumnType(\"{}\")", text_);
    case Kind::IntegralValueOutOfRange: return fmt::format("IntegralValueOutOfRange(\"{}\")", text_);
    case Kind::InvalidColumnName: return fmt::format("InvalidColumnName(\"{}\")", text_);
    case Kind::InvalidColumnIndex: return fmt::format("InvalidColumnIndex(\"{}\")", text_);
    case Kind::InvalidParameterName: return fmt::format("InvalidParameterName(\"{}\")", text_);
    case Kind::InvalidParameterCount: return fmt::format("InvalidParameterCount(\"{}\")", text_);
    case Kind::ChangedRows: return fmt::format("StatementChangedRows(\"{}\")", text_);
    case Kind::InvalidUtf8: return fmt::format("Utf8Error(\"{}\")", text_);
  }
  // Reached only for a Kind value outside the enumerators; the plain text is returned.
  return text_;
}

}  // namespace storage
