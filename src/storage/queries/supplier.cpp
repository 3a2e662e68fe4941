#include "storage/queries/supplier.hpp"

namespace storage::supplier {

DbResult<std::vector<Supplier>> list_suppliers(Connection& conn, std::int64_t cashbox_id) {
  return model::query_all<Supplier>(
      conn, "select id, cashbox_id, backoffice_id, name, inn from supplier where cashbox_id = :cashbox_id",
      {{":cashbox_id", cashbox_id}});
}

QueryResult<std::vector<Supplier>> list_suppliers(const Storage& storage, std::int64_t cashbox_id) {
  return storage.execute([cashbox_id](Connection& c) { return list_suppliers(c, cashbox_id); });
}

DbResult<Supplier> get_supplier(Connection& conn, std::int64_t cashbox_id, std::int64_t id) {
  return model::query_one<Supplier>(
      conn, "select id, cashbox_id, backoffice_id, name, inn from supplier where cashbox_id = :cashbox_id and id = :id",
      {{":cashbox_id", cashbox_id}, {":id", id}});
}

DbResult<PhonePairs> list_supplier_phones(Connection& conn, std::int64_t cashbox_id) {
  auto st = conn.prepare(
      "select p.supplier_id, p.phone from supplier_phone p join supplier s on s.id = p.supplier_id where "
      "s.cashbox_id = :cashbox_id");
  if (!st) return std::unexpected(std::move(st.error()));
  if (auto b = st->bind_named({{":cashbox_id", cashbox_id}}); !b) return std::unexpected(std::move(b.error()));
  PhonePairs pairs;
  for (;;) {
    auto row = st->step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return pairs;
    auto supplier_id = st->get<std::int64_t>(0);
    if (!supplier_id) return std::unexpected(std::move(supplier_id.error()));
    auto phone = st->get<std::string>(1);
    if (!phone) return std::unexpected(std::move(phone.error()));
    pairs.emplace_back(*supplier_id, std::move(*phone));
  }
}

QueryResult<PhonePairs> list_supplier_phones(const Storage& storage, std::int64_t cashbox_id) {
  return storage.execute([cashbox_id](Connection& c) { return list_supplier_phones(c, cashbox_id); });
}

}  // namespace storage::supplier
