/*
 * Reads and writes the goods catalogue of a cash box and the lookup tables around it. Each query
 * has a Connection overload that runs the SQL and a Storage overload that captures its arguments
 * by value and passes the call to storage.execute. Dictionary lists return only active rows
 * through model::query_all. list_goods steps a prepared statement itself and fills each Good with
 * read_column, which takes NULL, INTEGER and valid UTF-8 TEXT directly and sends anything else to
 * Statement::get. Deleting a group and testing ancestry walk parent_id with recursive queries.
 */
#include "storage/queries/good.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <concepts>
#include <string_view>

#include "util/utf.hpp"

namespace storage::good::queries {

DbResult<std::vector<UnitRow>> list_units(Connection& conn) {
  return model::query_all<UnitRow>(conn,
                                   "select id, key, value, name, fractional, active from good_unit where active = 1");
}

QueryResult<std::vector<UnitRow>> list_units(const Storage& storage) {
  return storage.execute([](Connection& c) { return list_units(c); });
}

DbResult<std::vector<DictionaryRow>> list_kinds(Connection& conn) {
  return model::query_all<DictionaryRow>(conn, "select id, key, value, name, active from good_kind where active = 1");
}

QueryResult<std::vector<DictionaryRow>> list_kinds(const Storage& storage) {
  return storage.execute([](Connection& c) { return list_kinds(c); });
}

DbResult<std::vector<DictionaryRow>> list_sno(Connection& conn) {
  return model::query_all<DictionaryRow>(conn, "select id, key, value, name, active from good_sno where active = 1");
}

QueryResult<std::vector<DictionaryRow>> list_sno(const Storage& storage) {
  return storage.execute([](Connection& c) { return list_sno(c); });
}

// Rows with the keys nds_18 and nds_118 are left out even when active; the rest are ordered by
// value, lowest first.
DbResult<std::vector<DictionaryRow>> list_nds(Connection& conn) {
  return model::query_all<DictionaryRow>(
      conn,
      "select id, key, value, name, active from good_nds where active = 1 and key not in ('nds_18', 'nds_118') order "
      "by value asc");
}

QueryResult<std::vector<DictionaryRow>> list_nds(const Storage& storage) {
  return storage.execute([](Connection& c) { return list_nds(c); });
}

namespace detail_good_queries {

// Reads column `index` into `field`; false (with the error kept) when it cannot be read.
// A catalogue is hundreds of thousands of columns: the values Statement::get accepts as they are
// (NULL for an optional, INTEGER for a number, TEXT of valid UTF-8) are taken here straight into
// the field; anything else goes through Statement::get, which refuses it with its own error.
// The column's value is fetched once and read through the value functions: the connection is
// used by one thread and opened without SQLite's lock, so the value needs no lock held.
template <class T>
bool read_column(const Statement& st, int index, T& field, std::optional<DbError>& error) {
  sqlite3_value* const column = sqlite3_column_value(st.handle(), index);
  const int type = sqlite3_value_type(column);
  // NULL is taken only by the optional field types; for a plain int64 or string, a NULL falls
  // through to Statement::get.
  if constexpr (std::same_as<T, std::optional<std::int64_t>> || std::same_as<T, std::optional<std::string>>) {
    if (type == SQLITE_NULL) {
      field.reset();
      return true;
    }
  }
  if constexpr (std::same_as<T, std::int64_t> || std::same_as<T, std::optional<std::int64_t>>) {
    // Only INTEGER storage takes the fast path; a REAL or TEXT value in a number column falls
    // through.
    if (type == SQLITE_INTEGER) {
      field = sqlite3_value_int64(column);
      return true;
    }
  } else if constexpr (std::same_as<T, std::string> || std::same_as<T, std::optional<std::string>>) {
    if (type == SQLITE_TEXT) {
      const auto* data = reinterpret_cast<const char*>(sqlite3_value_text(column));
      // A null text pointer is read as empty text, and the length comes from the byte count rather
      // than from a terminating zero.
      const std::string_view text(data ? data : "", static_cast<std::size_t>(sqlite3_value_bytes(column)));
      // Text that is not valid UTF-8 is not copied here; Statement::get below then reports it.
      if (util::is_valid_utf8(text)) {
        field = std::string(text);
        return true;
      }
    }
  }
  auto value = st.get<T>(index);
  if (!value) {
    // The error is kept so that the caller's && chain can stop and return it.
    error = std::move(value.error());
    return false;
  }
  field = std::move(*value);
  return true;
}

}  // namespace detail_good_queries

DbResult<std::vector<Good>> list_goods(Connection& conn, std::int64_t cashbox_id) {
  // A whole catalogue is read on every goods tree request: the columns are read by their place in
  // the select list, not looked up by name for every row.
  auto st = conn.prepare(
      "select id, cashbox_id, backoffice_id, type_id, parent_id, unit_id, kind_id, name, code, barcode, sno_id, "
      "nds_id, purchase_cost, markup, cost, agent_id, supplier_id from good where cashbox_id = :cashbox_id");
  if (!st) return std::unexpected(std::move(st.error()));
  // The bind fills :cashbox_id before the first step; a failed bind ends the call before any row
  // is read.
  if (auto b = st->bind_named({{":cashbox_id", cashbox_id}}); !b) return std::unexpected(std::move(b.error()));
  std::vector<Good> rows;
  // Room for every row at once: a catalogue runs to tens of thousands of rows.
  const ParamValue box[]{cashbox_id};
  // The count only sizes the reserve; the loop below still reads exactly what the statement
  // returns.
  auto count = storage::queries::first_integer(conn, "select count(*) from good where cashbox_id = ?", box);
  if (!count) return std::unexpected(std::move(count.error()));
  // Clamped at 0 so that the cast to size_t cannot turn a negative number into a huge one.
  rows.reserve(static_cast<std::size_t>(std::max<std::int64_t>(*count, 0)));
  std::optional<DbError> error;
  for (;;) {
    auto row = st->step();
    if (!row) return std::unexpected(std::move(row.error()));
    // A successful step that holds no row means the result set is finished.
    if (!*row) break;
    using detail_good_queries::read_column;
    Good g;
    // The indexes follow the select list above, so a column added there must be added here at the
    // same place; && stops at the first column that fails.
    const bool read = read_column(*st, 0, g.id, error) && read_column(*st, 1, g.cashbox_id, error) &&
                      read_column(*st, 2, g.backoffice_id, error) && read_column(*st, 3, g.type_id, error) &&
                      read_column(*st, 4, g.parent_id, error) && read_column(*st, 5, g.unit_id, error) &&
                      read_column(*st, 6, g.kind_id, error) && read_column(*st, 7, g.name, error) &&
                      read_column(*st, 8, g.code, error) && read_column(*st, 9, g.barcode, error) &&
                      read_column(*st, 10, g.sno_id, error) && read_column(*st, 11, g.nds_id, error) &&
                      read_column(*st, 12, g.purchase_cost, error) && read_column(*st, 13, g.markup, error) &&
                      read_column(*st, 14, g.cost, error) && read_column(*st, 15, g.agent_id, error) &&
                      read_column(*st, 16, g.supplier_id, error);
    // error is always set here, because read_column stores it each time it returns false.
    if (!read) return std::unexpected(std::move(*error));
    rows.push_back(std::move(g));
  }
  return rows;
}

QueryResult<std::vector<Good>> list_goods(const Storage& storage, std::int64_t cashbox_id) {
  return storage.execute([cashbox_id](Connection& c) { return list_goods(c, cashbox_id); });
}

DbResult<std::optional<Good>> get_good(Connection& conn, std::int64_t cashbox_id, std::int64_t id) {
  return find_good(conn, cashbox_id, id);
}

QueryResult<std::optional<Good>> get_good(const Storage& storage, std::int64_t cashbox_id, std::int64_t id) {
  return storage.execute([cashbox_id, id](Connection& c) { return get_good(c, cashbox_id, id); });
}

// good is a by-value copy, so whatever save writes into it stays in this call and never reaches
// the caller.
DbResult<void> insert_good(Connection& conn, Good good) { return model::save(good, conn); }

QueryResult<void> insert_good(const Storage& storage, Good good) {
  return storage.execute([good = std::move(good)](Connection& c) mutable { return insert_good(c, std::move(good)); });
}

DbResult<void> delete_good(Connection& conn, std::optional<std::int64_t> id) {
  auto r = conn.execute_positional("delete from good where id = ?", {id});
  if (!r) return std::unexpected(std::move(r.error()));
  return {};
}

QueryResult<void> delete_good(const Storage& storage, std::optional<std::int64_t> id) {
  return storage.execute([id](Connection& c) { return delete_good(c, id); });
}

DbResult<void> delete_group_members(Connection& conn, std::int64_t group_id) {
  // The walk starts from the direct children of group_id and adds their children level by level.
  // UNION drops ids already found, which ends the walk on a ring. The group row itself is not
  // deleted, and no cash box filter is applied.
  auto r = conn.execute_positional(
      "with recursive group_members(id) as (select id from good where parent_id = ? union select g.id from good g "
      "join group_members on group_members.id = g.parent_id)delete from good where id in group_members",
      {group_id});
  if (!r) return std::unexpected(std::move(r.error()));
  return {};
}

QueryResult<void> delete_group_members(const Storage& storage, std::int64_t group_id) {
  return storage.execute([group_id](Connection& c) { return delete_group_members(c, group_id); });
}

DbResult<std::int64_t> good_type_id(Connection& conn, bool folder) {
  // The type is picked by key: "folder" for a group, "good" otherwise.
  const ParamValue key(folder ? "folder" : "good");
  return storage::queries::first_integer(conn, "select id from good_type where key = ?", {&key, 1});
}

QueryResult<std::int64_t> good_type_id(const Storage& storage, bool folder) {
  return storage.execute([folder](Connection& c) { return good_type_id(c, folder); });
}

DbResult<bool> is_within(Connection& conn, std::int64_t cashbox_id, std::int64_t ancestor, std::int64_t id) {
  // UNION (not UNION ALL) drops a row already on the path, which ends the walk on a ring.
  const ParamValue values[] = {id, cashbox_id, ancestor};
  // The walk starts at id itself and climbs parent_id within the cash box, so is_within(x, x) is
  // true. For example, with 5 → 3 → 1, up holds {5, 3, 1} and ancestor 1 gives a count of 1. The
  // starting id is not checked against the cash box.
  auto found = storage::queries::first_integer(
      conn,
      "with recursive up(id) as (select ? union select g.parent_id from good g join up on g.id = up.id"
      " where g.cashbox_id = ? and g.parent_id is not null) select count(*) from up where id = ?",
      values);
  if (!found) return std::unexpected(std::move(found.error()));
  // The count is of rows on the path equal to ancestor; UNION keeps at most one such row, so the
  // result is 0 or 1.
  return *found > 0;
}

QueryResult<bool> is_within(const Storage& storage, std::int64_t cashbox_id, std::int64_t ancestor, std::int64_t id) {
  return storage.execute(
      [cashbox_id, ancestor, id](Connection& c) { return is_within(c, cashbox_id, ancestor, id); });
}

}  // namespace storage::good::queries

namespace storage::agent::queries {

DbResult<std::vector<good::queries::DictionaryRow>> list_agent_types(Connection& conn) {
  // Agent types share the dictionary row shape of the goods lists and are also limited to active
  // rows.
  return model::query_all<good::queries::DictionaryRow>(
      conn, "select id, key, value, name, active from agent_type where active = 1");
}

QueryResult<std::vector<good::queries::DictionaryRow>> list_agent_types(const Storage& storage) {
  return storage.execute([](Connection& c) { return list_agent_types(c); });
}

}  // namespace storage::agent::queries
