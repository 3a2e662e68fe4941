/*
 * Reads and writes staff rows through the model helpers. `debug_string` renders a signed-in
 * coworker for logs with phone and INN hidden, and `query_coworker` and `coworker_sections` map
 * rows. `insert_coworker_for_cashbox` runs two INSERTs, the coworker and then its cash-box link,
 * so it relies on the caller's transaction to keep them together. `role_id_by_key` resolves a role
 * key to its id.
 */
#include "storage/coworker.hpp"

#include <fmt/format.h>

namespace storage::coworker {

std::string debug_string(const CoworkerR& c) {
  using model::debug_value;
  std::string permissions;
  for (const auto& p : c.permissions) {
    // The separator goes only between items, so ["a", "b"] becomes "a, b" and an empty list stays
    // empty.
    if (!permissions.empty()) permissions += ", ";
    permissions += debug_value(p);
  }
  return fmt::format(
      "CoworkerR {{ id: {}, role: {}, first_name: {}, last_name: {}, middle_name: {}, login: {}, phone: {}, "
      "inn: {}, permissions: [{}] }}",
      debug_value(c.id), model::debug_string(c.role), debug_value(c.first_name), debug_value(c.last_name),
      debug_value(c.middle_name), debug_value(c.login), model::debug_secret(c.phone), model::debug_secret(c.inn),
      permissions);
}

DbResult<Coworker> query_coworker(Connection& conn, std::string_view sql, NamedParams params) {
  return model::query_one<Coworker>(conn, sql, params);
}

DbResult<void> insert_coworker_for_cashbox(Connection& conn, Coworker& coworker, std::int64_t cashbox_id) {
  // Always the INSERT: an `id` the record carries is that of the row it was copied from.
  auto names = model::value_params<Coworker>();
  auto st = conn.prepare(model::insert_sql("coworker", names));
  if (!st) return std::unexpected(std::move(st.error()));
  auto p = model::params(coworker);
  if (auto b = st->bind_present(p); !b) return b;
  auto changed = st->execute();
  if (!changed) return std::unexpected(std::move(changed.error()));
  // Exactly one row must change; any other count becomes a ChangedRows error.
  if (*changed != 1) return std::unexpected(DbError::changed_rows(*changed));
  // The new id must be set before the link row is inserted, because that insert reads
  // `*coworker.id`.
  coworker.id = conn.last_insert_rowid();

  auto linked = conn.execute_positional("INSERT INTO cashbox_coworker (cashbox_id, coworker_id) VALUES (?, ?)",
                                        {cashbox_id, *coworker.id});
  if (!linked) return std::unexpected(std::move(linked.error()));
  return {};
}

DbResult<std::vector<CoworkerSection>> coworker_sections(Connection& conn, std::int64_t coworker_id) {
  return model::query_all<CoworkerSection>(
      conn, "SELECT id, coworker_id, section_id FROM coworker_section WHERE coworker_id = :coworker_id",
      {{":coworker_id", coworker_id}});
}

}  // namespace storage::coworker

namespace storage::coworker::role {

DbResult<std::int64_t> role_id_by_key(Connection& conn, std::string_view key) {
  auto st = conn.prepare("select id from role where key = ?");
  if (!st) return std::unexpected(std::move(st.error()));
  if (auto b = st->bind_positional({key}); !b) return std::unexpected(std::move(b.error()));
  auto row = st->step();
  if (!row) return std::unexpected(std::move(row.error()));
  // A step that returns false found no row, which is reported as NoRows. Only the first row is
  // read.
  if (!*row) return std::unexpected(DbError::no_rows());
  return st->get<std::int64_t>(0);
}

}  // namespace storage::coworker::role
