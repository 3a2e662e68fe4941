/*
 * Reads, edits and partly deactivates catalogue rows. find_good scopes its lookup to one cash box,
 * deactivate_good_nds flags every VAT row at once, and the two apply functions copy an incoming
 * edit onto an already loaded Good in memory without touching the database.
 */
#include "storage/good.hpp"

namespace storage::good {

DbResult<std::optional<Good>> find_good(Connection& conn, std::int64_t cashbox_id, std::int64_t id) {
  // Both cashbox_id and id are in the WHERE clause, so an id that belongs to another cash box
  // yields an empty optional rather than a foreign row.
  return model::query_optional<Good>(
      conn,
      "select id, cashbox_id, backoffice_id, type_id, parent_id, unit_id, kind_id, name, code, barcode, sno_id, "
      "nds_id, purchase_cost, markup, cost, agent_id, supplier_id from good where cashbox_id = :cashbox_id and id = :id",
      {{":cashbox_id", cashbox_id}, {":id", id}});
}

DbResult<void> deactivate_good_nds(Connection& conn) {
  // No WHERE clause, so the update flags every good_nds row; the result of execute is dropped on
  // success and only its error is passed on.
  auto r = conn.execute("update good_nds set active = 0");
  if (!r) return std::unexpected(std::move(r.error()));
  return {};
}

void apply_good_edit(const GoodEdit& edit, Good& good) {
  // The id is copied too, so an edit whose id is absent leaves the good with no id.
  good.id = edit.id;
  good.parent_id = edit.parent_id;
  good.kind_id = edit.kind_id;
  good.unit_id = edit.unit_id;
  good.sno_id = edit.sno_id;
  good.nds_id = edit.nds_id;
  good.cost = edit.cost;
  good.markup = edit.markup;
  good.purchase_cost = edit.purchase_cost;
  good.supplier_id = edit.supplier_id;
  good.agent_id = edit.agent_id;
  good.name = edit.name;
  good.code = edit.code;
  good.barcode = edit.barcode;
}

void apply_group_edit(const GroupEdit& edit, Good& good) {
  good.id = edit.id;
  good.parent_id = edit.parent_id;
  good.name = edit.name;
}

}  // namespace storage::good
