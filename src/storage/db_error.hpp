#pragma once
// storage::DbError: the failure of one database step (a statement, a row mapping, a job).
//
// SQLite's own failures keep SQLite's message and result code; the other kinds arise when the
// data or the SQL text disagree with the code that reads them. The display texts end up in the
// details of the service's database-failure reply, so they are fixed.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace storage {

class DbError {
 public:
  enum class Kind {
    Sqlite,                   // SQLite's message, result code beside it
    NoRows,                   // "Query returned no rows"
    InvalidColumnType,        // storage class cannot be read as the field's type (NULL included)
    IntegralValueOutOfRange,  // an INTEGER does not fit a narrower field
    InvalidColumnName,
    InvalidColumnIndex,
    InvalidParameterName,
    InvalidParameterCount,
    ChangedRows,              // an insert that must change exactly one row changed another count
    InvalidUtf8,              // a TEXT value that is not valid UTF-8
  };

  // `code` is SQLite's (extended) result code; `message` its text for the failure.
  static DbError sqlite(int code, std::string message);
  static DbError no_rows();
  // `storage_class` is SQLite's fundamental type code of the value (SQLITE_INTEGER ... SQLITE_NULL).
  static DbError invalid_column_type(int storage_class, int index, std::string_view name);
  static DbError out_of_range(std::int64_t value, int index);
  static DbError invalid_column_name(std::string_view name);
  static DbError invalid_column_index(int index);
  static DbError invalid_parameter_name(std::string_view name);
  static DbError invalid_parameter_count(std::size_t given, std::size_t needed);
  static DbError changed_rows(std::int64_t count);
  static DbError invalid_utf8(int index, std::string_view name);

  Kind kind() const { return kind_; }
  // SQLite's result code for Kind::Sqlite, 0 (SQLITE_OK) for the other kinds.
  int sqlite_code() const { return code_; }
  bool is_no_rows() const { return kind_ == Kind::NoRows; }

  // The displayed text.
  const std::string& text() const { return text_; }
  // Kind name with the text, for logs: `SqliteFailure(19, "UNIQUE constraint failed: ...")`.
  std::string debug() const;

  friend bool operator==(const DbError&, const DbError&) = default;

 private:
  DbError(Kind kind, int code, std::string text) : kind_(kind), code_(code), text_(std::move(text)) {}

  Kind kind_;
  int code_;
  std::string text_;
};

template <class T>
using DbResult = std::expected<T, DbError>;

// SQLite's name of a storage class: "Null", "Integer", "Real", "Text" or "Blob".
std::string_view storage_class_name(int storage_class);

}  // namespace storage
