#pragma once
// A prepared SQLite statement: parameters bound by name (":cashbox_id") or by position ("?"),
// stepped row by row, columns read with strict typed getters.
//
// Value kinds, both ways (no conversion between storage classes is ever made):
//   std::int64_t                  INTEGER
//   std::optional<std::int64_t>   NULL or INTEGER
//   std::int32_t / std::uint32_t  INTEGER within the type's range, else "out of range"
//   std::optional<std::uint32_t>  NULL or as above (also std::optional<std::int32_t>)
//   bool                          INTEGER, any non-zero value is true; written as 0 or 1
//   std::optional<bool>           NULL or as above
//   std::string                   TEXT holding valid UTF-8
//   std::optional<std::string>    NULL or as above
// Anything else, NULL in a non-optional field included, fails with "Invalid column type".

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "storage/db_error.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace storage {

// One parameter value. Texts given as lvalues (std::string, std::string_view, literals) are
// borrowed: they must outlive the bind call (SQLite copies them while binding). An rvalue
// std::string is owned.
class ParamValue {
 public:
  ParamValue() = default;  // NULL
  ParamValue(std::nullptr_t) {}
  ParamValue(std::nullopt_t) {}
  ParamValue(bool b) : value_(std::int64_t{b ? 1 : 0}) {}
  template <std::integral I>
    requires(!std::same_as<I, bool> && (std::is_signed_v<I> || sizeof(I) < sizeof(std::int64_t)))
  ParamValue(I i) : value_(static_cast<std::int64_t>(i)) {}
  ParamValue(const char* text) : value_(std::string_view(text)) {}
  ParamValue(std::string_view text) : value_(text) {}
  ParamValue(const std::string& text) : value_(std::string_view(text)) {}
  ParamValue(std::string&& text) : value_(std::move(text)) {}
  template <class T>
  ParamValue(const std::optional<T>& v) {
    if (v) *this = ParamValue(*v);
  }
  ParamValue(std::optional<std::string>&& v) {
    if (v) value_ = std::move(*v);
  }

  bool is_null() const { return std::holds_alternative<std::monostate>(value_); }
  const std::int64_t* integer() const { return std::get_if<std::int64_t>(&value_); }
  // The text, borrowed or owned; null when the value is not a text.
  std::optional<std::string_view> text() const;

  friend bool operator==(const ParamValue& a, const ParamValue& b);

 private:
  std::variant<std::monostate, std::int64_t, std::string_view, std::string> value_;
};

// A named parameter: the name is written with its colon, as in the SQL text (":number").
struct NamedParam {
  std::string_view name;
  ParamValue value;
};

using NamedParams = std::span<const NamedParam>;

template <class T>
concept ColumnType =
    std::same_as<T, std::int64_t> || std::same_as<T, std::optional<std::int64_t>> ||
    std::same_as<T, std::int32_t> || std::same_as<T, std::optional<std::int32_t>> ||
    std::same_as<T, std::uint32_t> || std::same_as<T, std::optional<std::uint32_t>> ||
    std::same_as<T, bool> || std::same_as<T, std::optional<bool>> ||
    std::same_as<T, std::string> || std::same_as<T, std::optional<std::string>>;

class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();  // finalizes

  // Binds by 1-based position.
  DbResult<void> bind(int position, const ParamValue& value);
  // Binds by name (colon included); a name the statement lacks is "Invalid parameter name".
  DbResult<void> bind(std::string_view name, const ParamValue& value);
  // Binds every pair by name; the first missing name fails.
  DbResult<void> bind_named(NamedParams params);
  DbResult<void> bind_named(std::initializer_list<NamedParam> params) {
    return bind_named(NamedParams(params.begin(), params.size()));
  }
  // Binds the pairs whose names the statement has and skips the others (the record writers
  // serve both the insert, which has no ":id", and the update).
  DbResult<void> bind_present(NamedParams params);
  // Binds values to "?" placeholders in order; their number must equal the statement's.
  DbResult<void> bind_positional(std::span<const ParamValue> values);
  DbResult<void> bind_positional(std::initializer_list<ParamValue> values) {
    return bind_positional(std::span<const ParamValue>(values.begin(), values.size()));
  }

  // 1-based index of a named parameter, if the statement has it.
  std::optional<int> parameter_index(std::string_view name) const;
  int parameter_count() const;

  // One step: true when a row is ready to be read, false when the statement is done.
  DbResult<bool> step();
  // Steps to the end (ignoring rows) and returns the number of rows the statement changed.
  DbResult<std::int64_t> execute();
  // Rewinds for another run; bindings stay.
  void reset();

  int column_count() const;
  std::string_view column_name(int index) const;
  // 0-based index of a result column; "Invalid column name" when absent.
  DbResult<int> column_index(std::string_view name) const;

  // Reads a column of the current row (0-based), with the kind rules above.
  template <ColumnType T>
  DbResult<T> get(int index) const;
  template <ColumnType T>
  DbResult<T> get(std::string_view name) const {
    auto index = column_index(name);
    if (!index) return std::unexpected(std::move(index.error()));
    return get<T>(*index);
  }

  sqlite3_stmt* handle() const { return stmt_; }

 private:
  friend class Connection;
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  DbError last_error(int code) const;

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace storage
