#pragma once
// Stored records and the generic operations over them.
//
// A record is a plain struct with one field per column, `id` (std::optional<std::int64_t>)
// first. Its table is described once, next to the struct, by a function found by argument-
// dependent lookup:
//
//   inline constexpr auto describe(std::type_identity<FiscalDrive>) {
//     return model::table<FiscalDrive>("FiscalDrive", "fiscal_drive",
//         model::column(":id", &FiscalDrive::id), model::column(":cashbox_id", &FiscalDrive::cashbox_id),
//         ...);
//   }
//
// The column list after `id` is the record's field order, the column order of its INSERT and
// UPDATE, and the order of its named parameters. Each field's C++ type is its value kind (see
// statement.hpp). From the description come:
//   save(record, conn)       INSERT when `id` is absent (exactly one row, then `id` is set),
//                            else UPDATE ... WHERE id = :id (any number of rows, 0 included)
//   params(record)           the named parameters, borrowing from the record
//   from_row<R>(statement)   the current row, every column found by name
//   query_one / query_optional / query_all   prepare, bind by name, read rows
//   read_one<R>(statement, params)           the same first row on a statement already prepared
//   debug_string(record)     `FiscalDrive { id: 1, cashbox_id: 2, number: "..." }`

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "storage/connection.hpp"
#include "storage/db_error.hpp"
#include "storage/statement.hpp"

namespace storage::model {

template <class R, class T>
struct Column {
  std::string_view param;  // ":name"; the column's name is the text after the colon
  T R::*member;
  bool secret = false;  // an access code or token: hidden in debug forms

  constexpr std::string_view name() const { return param.substr(1); }
};

template <class R, class... Cs>
struct Table {
  std::string_view type_name;
  std::string_view name;
  std::tuple<Cs...> columns;  // `id` first
};

template <class R, class T>
constexpr Column<R, T> column(std::string_view param, T R::*member) {
  return {param, member, false};
}
template <class R, class T>
constexpr Column<R, T> secret_column(std::string_view param, T R::*member) {
  return {param, member, true};
}
template <class R, class... Cs>
constexpr Table<R, Cs...> table(std::string_view type_name, std::string_view name, Cs... columns) {
  return {type_name, name, std::tuple<Cs...>(columns...)};
}

template <class R>
constexpr auto description() {
  return describe(std::type_identity<R>{});
}

template <class R>
concept Record = requires { description<R>(); };

template <class R>
inline constexpr std::size_t column_count_v = std::tuple_size_v<decltype(description<R>().columns)>;

// "INSERT INTO t (a, b) VALUES (:a, :b)" and "UPDATE t SET a = :a, b = :b WHERE id = :id".
std::string insert_sql(std::string_view table, std::span<const std::string_view> params);
std::string update_sql(std::string_view table, std::span<const std::string_view> params);

template <Record R>
std::array<std::string_view, column_count_v<R> - 1> value_params() {
  std::array<std::string_view, column_count_v<R> - 1> out{};
  std::size_t i = 0;
  std::apply([&](const auto& id, const auto&... rest) {
    (void)id;
    ((out[i++] = rest.param), ...);
  }, description<R>().columns);
  return out;
}

// The named parameters of a record, ":id" first; texts are borrowed from `record`.
template <Record R>
std::array<NamedParam, column_count_v<R>> params(const R& record) {
  return std::apply(
      [&](const auto&... c) { return std::array<NamedParam, column_count_v<R>>{NamedParam{c.param, ParamValue(record.*c.member)}...}; },
      description<R>().columns);
}

// Reads the current row of `st`; every column of the record is looked up by name.
template <Record R>
DbResult<R> from_row(const Statement& st) {
  R record{};
  std::optional<DbError> failure;
  std::apply(
      [&](const auto&... c) {
        auto read = [&](const auto& col) {
          if (failure) return;
          using T = std::remove_cvref_t<decltype(record.*col.member)>;
          auto v = st.template get<T>(col.name());
          if (!v) failure = std::move(v.error());
          else record.*col.member = std::move(*v);
        };
        (read(c), ...);
      },
      description<R>().columns);
  if (failure) return std::unexpected(std::move(*failure));
  return record;
}

// Writes `record`: an INSERT when its `id` is absent (it must change exactly one row; `id`
// then holds the new row id), otherwise an UPDATE of the row `id` names. Opens no transaction.
// On failure the record is left as it was.
template <Record R>
DbResult<void> save(R& record, Connection& conn) {
  constexpr auto d = description<R>();
  auto names = value_params<R>();
  const bool insert = !record.id.has_value();
  std::string sql = insert ? insert_sql(d.name, names) : update_sql(d.name, names);
  auto st = conn.prepare(sql);
  if (!st) return std::unexpected(std::move(st.error()));
  auto p = params(record);
  if (auto b = st->bind_present(p); !b) return b;
  auto changed = st->execute();
  if (!changed) return std::unexpected(std::move(changed.error()));
  if (insert) {
    if (*changed != 1) return std::unexpected(DbError::changed_rows(*changed));
    record.id = conn.last_insert_rowid();
  }
  return {};
}

// One-row query on a prepared statement: binds `params`, reads the first row, or "Query
// returned no rows".
template <Record R>
DbResult<R> read_one(Statement& st, NamedParams params) {
  if (auto b = st.bind_named(params); !b) return std::unexpected(std::move(b.error()));
  auto row = st.step();
  if (!row) return std::unexpected(std::move(row.error()));
  if (!*row) return std::unexpected(DbError::no_rows());
  return from_row<R>(st);
}

// One-row query: the first row of `sql`, or "Query returned no rows".
template <Record R>
DbResult<R> query_one(Connection& conn, std::string_view sql, NamedParams params = {}) {
  auto st = conn.prepare(sql);
  if (!st) return std::unexpected(std::move(st.error()));
  return read_one<R>(*st, params);
}
template <Record R>
DbResult<R> query_one(Connection& conn, std::string_view sql, std::initializer_list<NamedParam> params) {
  return query_one<R>(conn, sql, NamedParams(params.begin(), params.size()));
}

// Turns exactly "Query returned no rows" into an absent value.
template <class T>
DbResult<std::optional<T>> optional_row(DbResult<T> r) {
  if (r) return std::optional<T>(std::move(*r));
  if (r.error().is_no_rows()) return std::optional<T>();
  return std::unexpected(std::move(r.error()));
}

template <Record R>
DbResult<std::optional<R>> query_optional(Connection& conn, std::string_view sql, NamedParams params = {}) {
  return optional_row(query_one<R>(conn, sql, params));
}
template <Record R>
DbResult<std::optional<R>> query_optional(Connection& conn, std::string_view sql,
                                          std::initializer_list<NamedParam> params) {
  return query_optional<R>(conn, sql, NamedParams(params.begin(), params.size()));
}

// Every row, in SQLite's order; the first row that fails to read fails the whole query.
template <Record R>
DbResult<std::vector<R>> query_all(Connection& conn, std::string_view sql, NamedParams params = {}) {
  auto st = conn.prepare(sql);
  if (!st) return std::unexpected(std::move(st.error()));
  if (auto b = st->bind_named(params); !b) return std::unexpected(std::move(b.error()));
  std::vector<R> rows;
  for (;;) {
    auto row = st->step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) break;
    auto r = from_row<R>(*st);
    if (!r) return std::unexpected(std::move(r.error()));
    rows.push_back(std::move(*r));
  }
  return rows;
}
template <Record R>
DbResult<std::vector<R>> query_all(Connection& conn, std::string_view sql, std::initializer_list<NamedParam> params) {
  return query_all<R>(conn, sql, NamedParams(params.begin(), params.size()));
}

// Debug rendering of one field value.
std::string debug_value(const std::optional<std::int64_t>& v);
std::string debug_value(std::int64_t v);
std::string debug_value(const std::optional<std::uint32_t>& v);
std::string debug_value(std::uint32_t v);
std::string debug_value(const std::optional<std::int32_t>& v);
std::string debug_value(std::int32_t v);
std::string debug_value(bool v);
std::string debug_value(const std::optional<bool>& v);
std::string debug_value(const std::string& v);
std::string debug_value(const std::optional<std::string>& v);
// "<hidden>" for a present secret, "null" for an absent one.
template <class T>
std::string debug_secret(const T& v) {
  if constexpr (requires { v.has_value(); }) {
    if (!v.has_value()) return "null";
  }
  return "<hidden>";
}

// `Type { a: 1, b: "x", c: null }`, fields in record order; secret fields are hidden.
template <Record R>
std::string debug_string(const R& record) {
  constexpr auto d = description<R>();
  std::string out(d.type_name);
  out += " {";
  bool first = true;
  std::apply(
      [&](const auto&... c) {
        auto add = [&](const auto& col) {
          out += first ? " " : ", ";
          first = false;
          out += col.name();
          out += ": ";
          out += col.secret ? debug_secret(record.*col.member) : debug_value(record.*col.member);
        };
        (add(c), ...);
      },
      d.columns);
  out += " }";
  return out;
}

}  // namespace storage::model
