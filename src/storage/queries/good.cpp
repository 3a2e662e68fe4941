#include "storage/queries/good.hpp"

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

DbResult<std::vector<DictionaryRow>> list_nds(Connection& conn) {
  return model::query_all<DictionaryRow>(
      conn,
      "select id, key, value, name, active from good_nds where active = 1 and key not in ('nds_18', 'nds_118') order "
      "by value asc");
}

QueryResult<std::vector<DictionaryRow>> list_nds(const Storage& storage) {
  return storage.execute([](Connection& c) { return list_nds(c); });
}

DbResult<std::vector<Good>> list_goods(Connection& conn, std::int64_t cashbox_id) {
  return model::query_all<Good>(
      conn,
      "select id, cashbox_id, backoffice_id, type_id, parent_id, unit_id, kind_id, name, code, barcode, sno_id, "
      "nds_id, purchase_cost, markup, cost, agent_id, supplier_id from good where cashbox_id = :cashbox_id",
      {{":cashbox_id", cashbox_id}});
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
  const ParamValue key(folder ? "folder" : "good");
  return storage::queries::first_integer(conn, "select id from good_type where key = ?", {&key, 1});
}

QueryResult<std::int64_t> good_type_id(const Storage& storage, bool folder) {
  return storage.execute([folder](Connection& c) { return good_type_id(c, folder); });
}

}  // namespace storage::good::queries

namespace storage::agent::queries {

DbResult<std::vector<good::queries::DictionaryRow>> list_agent_types(Connection& conn) {
  return model::query_all<good::queries::DictionaryRow>(
      conn, "select id, key, value, name, active from agent_type where active = 1");
}

QueryResult<std::vector<good::queries::DictionaryRow>> list_agent_types(const Storage& storage) {
  return storage.execute([](Connection& c) { return list_agent_types(c); });
}

}  // namespace storage::agent::queries
