/*
 * Runs coworker and role lookups as SQL over the coworker, cashbox_coworker, role and
 * coworker_section tables. Each lookup comes in two forms. The Connection form runs the statement.
 * The Storage form passes a lambda, holding the arguments, to storage.execute, which then calls
 * the Connection form. Every coworker select starts with the same column list, so query_coworker
 * and query_all<Coworker> always read the same column order. attach_default_coworker combines a
 * lookup, an insert and section copies inside one in_transaction, so a failure at any step leaves
 * nothing written.
 */
#include "storage/queries/coworker.hpp"

#include <string_view>

namespace storage::coworker::queries {

namespace {

// The column list every coworker query reads, followed by one blank and the query's remainder.
#define TESSEL_COWORKER_COLUMNS                                                                      \
  "SELECT cw.id, cw.backoffice_id, cw.role_id, cw.firstname, cw.lastname, cw.middlename, cw.login, " \
  "cw.phone, cw.inn, cw.code, cw.is_internet_cashier, cw.def, cw.active FROM coworker cw "

// The role join filters only on the key 'owner' and never on cw.active, so an inactive owner is
// still returned.
constexpr std::string_view owner_sql = TESSEL_COWORKER_COLUMNS
    "JOIN cashbox_coworker cc ON cc.coworker_id = cw.id JOIN role r ON r.id = cw.role_id WHERE cc.cashbox_id = "
    ":cashbox_id AND r.key = 'owner'";
// Both the cash box link and active = 1 are required, so a code held by an inactive coworker, or
// by one linked only to another cash box, matches nothing.
constexpr std::string_view by_code_sql = TESSEL_COWORKER_COLUMNS
    "JOIN cashbox_coworker cc ON cc.coworker_id = cw.id WHERE cc.cashbox_id = :cashbox_id AND cw.code = :code AND "
    "cw.active = 1";
// There is no active filter here, so an inactive coworker is found by id as long as it is linked
// to the cash box.
constexpr std::string_view by_id_sql = TESSEL_COWORKER_COLUMNS
    "JOIN cashbox_coworker cc ON cc.coworker_id = cw.id WHERE cc.cashbox_id = :cashbox_id AND cw.id = :id";
constexpr std::string_view by_cashbox_sql =
    TESSEL_COWORKER_COLUMNS "JOIN cashbox_coworker cc ON cc.coworker_id = cw.id WHERE cc.cashbox_id = :cashbox_id";
constexpr std::string_view active_by_cashbox_sql = TESSEL_COWORKER_COLUMNS
    "JOIN cashbox_coworker cc ON cc.coworker_id = cw.id WHERE cc.cashbox_id = :cashbox_id AND cw.active = 1 ";
// This has no cashbox_coworker join, so the template coworker is found even though it is linked to
// no cash box.
constexpr std::string_view default_sql = TESSEL_COWORKER_COLUMNS "WHERE cw.def = 1";

#undef TESSEL_COWORKER_COLUMNS

}  // namespace

DbResult<std::optional<Coworker>> find_owner(Connection& conn, std::int64_t cashbox_id) {
  // optional_row turns the single-row result into an optional, so no match gives an empty optional
  // instead of the error that find_by_id reports.
  return model::optional_row(query_coworker(conn, owner_sql, {{":cashbox_id", cashbox_id}}));
}

QueryResult<std::optional<Coworker>> find_owner(const Storage& storage, std::int64_t cashbox_id) {
  return storage.execute([cashbox_id](Connection& c) { return find_owner(c, cashbox_id); });
}

DbResult<std::optional<Coworker>> find_by_code(Connection& conn, std::int64_t cashbox_id, const std::string& code) {
  return model::optional_row(query_coworker(conn, by_code_sql, {{":cashbox_id", cashbox_id}, {":code", code}}));
}

QueryResult<std::optional<Coworker>> find_by_code(const Storage& storage, std::int64_t cashbox_id, std::string code) {
  // The code is moved into the closure, so the closure owns its own string rather than referring
  // to the caller's argument.
  return storage.execute(
      [cashbox_id, code = std::move(code)](Connection& c) { return find_by_code(c, cashbox_id, code); });
}

DbResult<Coworker> find_by_id(Connection& conn, std::int64_t cashbox_id, std::int64_t id) {
  // This has no optional_row wrapper, so a coworker that is missing or not linked to the cash box
  // comes back as an error, not as an empty value.
  return query_coworker(conn, by_id_sql, {{":cashbox_id", cashbox_id}, {":id", id}});
}

QueryResult<Coworker> find_by_id(const Storage& storage, std::int64_t cashbox_id, std::int64_t id) {
  return storage.execute([cashbox_id, id](Connection& c) { return find_by_id(c, cashbox_id, id); });
}

DbResult<std::vector<Coworker>> list_by_cashbox(Connection& conn, std::int64_t cashbox_id) {
  return model::query_all<Coworker>(conn, by_cashbox_sql, {{":cashbox_id", cashbox_id}});
}

QueryResult<std::vector<Coworker>> list_by_cashbox(const Storage& storage, std::int64_t cashbox_id) {
  return storage.execute([cashbox_id](Connection& c) { return list_by_cashbox(c, cashbox_id); });
}

DbResult<std::vector<Coworker>> list_active_by_cashbox(Connection& conn, std::int64_t cashbox_id) {
  return model::query_all<Coworker>(conn, active_by_cashbox_sql, {{":cashbox_id", cashbox_id}});
}

QueryResult<std::vector<Coworker>> list_active_by_cashbox(const Storage& storage, std::int64_t cashbox_id) {
  return storage.execute([cashbox_id](Connection& c) { return list_active_by_cashbox(c, cashbox_id); });
}

DbResult<std::vector<std::string>> section_keys(Connection& conn, std::int64_t coworker_id) {
  return storage::queries::texts(
      conn,
      "select s.key from section s join coworker_section cs on cs.section_id = s.id where cs.coworker_id = "
      ":coworker_id",
      {{":coworker_id", coworker_id}});
}

QueryResult<std::vector<std::string>> section_keys(const Storage& storage, std::int64_t coworker_id) {
  return storage.execute([coworker_id](Connection& c) { return section_keys(c, coworker_id); });
}

DbResult<void> delete_coworker_section(Connection& conn, const CoworkerSection& section) {
  // The count of affected rows is never checked, so an id with no row still returns success.
  auto r = conn.execute("DELETE FROM coworker_section WHERE id = :id", {{":id", section.id}});
  if (!r) return std::unexpected(std::move(r.error()));
  return {};
}

DbResult<void> attach_default_coworker(Connection& conn, std::int64_t cashbox_id) {
  return in_transaction(conn, [cashbox_id](Connection& c) -> DbResult<void> {
    // default_sql is run through query_coworker, so a database without a def = 1 row fails here,
    // before anything is inserted.
    auto template_row = query_coworker(c, default_sql);
    if (!template_row) return std::unexpected(std::move(template_row.error()));
    Coworker copy = *template_row;
    // The id is cleared so the insert creates a new row instead of reusing the template's id.
    // Setting def = 0 keeps the copy out of later default_sql matches.
    copy.id.reset();
    copy.def = 0;
    copy.active = 1;
    // The loop below reads *copy.id, so this insert must leave the new row's id in copy.
    if (auto r = insert_coworker_for_cashbox(c, copy, cashbox_id); !r) return r;

    // Sections are read from the template's id. value_or(0) only matters for a template read
    // without an id.
    auto sections = coworker_sections(c, template_row->id.value_or(0));
    if (!sections) return std::unexpected(std::move(sections.error()));
    for (const auto& section : *sections) {
      // The id is nullopt, so model::save adds a new row that links the copy to the template's
      // section.
      CoworkerSection granted{std::nullopt, *copy.id, section.section_id};
      if (auto r = model::save(granted, c); !r) return r;
    }
    return {};
  });
}

QueryResult<void> attach_default_coworker(const Storage& storage, std::int64_t cashbox_id) {
  return storage.execute([cashbox_id](Connection& c) { return attach_default_coworker(c, cashbox_id); });
}

}  // namespace storage::coworker::queries

namespace storage::coworker::role {

DbResult<RoleR> get_role(Connection& conn, std::int64_t id) {
  return model::query_one<RoleR>(conn, "select id, key, name from role where id = :id", {{":id", id}});
}

QueryResult<RoleR> get_role(const Storage& storage, std::int64_t id) {
  return storage.execute([id](Connection& c) { return get_role(c, id); });
}

// Looks up the role by its key 'owner', so a database whose role keys lack 'owner' gets an error
// rather than an id.
DbResult<std::int64_t> owner_role_id(Connection& conn) { return role_id_by_key(conn, "owner"); }

QueryResult<std::int64_t> owner_role_id(const Storage& storage) {
  return storage.execute([](Connection& c) { return owner_role_id(c); });
}

}  // namespace storage::coworker::role
