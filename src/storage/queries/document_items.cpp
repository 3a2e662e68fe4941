/*
 * Turns each item of a stored document into a document_item row, all inside one transaction,
 * choosing for each item how much of its good to keep. insert_document_items walks good_ids by
 * position and looks up each present id with good::find_good. It then writes one of three row
 * shapes: name only, a back-office reference with the catalogue version, or a full local copy
 * built by local_good_item, which also reads the agent and supplier to get their back-office ids.
 * Any lookup or save error returns out of the transaction lambda, and the call fails. The Storage
 * overload only moves its vectors into the work it hands to storage.execute.
 */
#include "storage/queries/document_items.hpp"

#include "storage/good.hpp"
#include "storage/queries/agent.hpp"
#include "storage/queries/supplier.hpp"

namespace storage::document::queries {

namespace {

// The row of an item whose good is a local one: a copy of the good as it is now.
DbResult<DocumentItem> local_good_item(Connection& conn, std::int64_t cashbox_id, std::int64_t document_id,
                                       const good::Good& g) {
  // Every column of the good is copied as the good holds it at this moment. The back-office ids of
  // the agent and supplier are not on the good, so they are filled in below.
  DocumentItem item{.document_id = document_id,
                    .good_id = g.id,
                    .good_unit_id = g.unit_id,
                    .good_kind_id = g.kind_id,
                    .good_name = g.name,
                    .good_code = g.code,
                    .good_barcode = g.barcode,
                    .good_sno_id = g.sno_id,
                    .good_nds_id = g.nds_id,
                    .good_purchase_cost = g.purchase_cost,
                    .good_markup = g.markup,
                    .good_cost = g.cost,
                    .good_agent_id = g.agent_id,
                    .good_supplier_id = g.supplier_id};
  if (g.agent_id) {
    // An agent id that get_agent cannot find for this cash box is an error here, not an absent
    // value. Its error is returned and fails the whole call; the tests see "Query returned no
    // rows" for an agent that belongs to another cash box.
    auto agent = agent::queries::get_agent(conn, cashbox_id, *g.agent_id);
    if (!agent) return std::unexpected(std::move(agent.error()));
    item.good_agent_backoffice_id = agent->backoffice_id;
  }
  if (g.supplier_id) {
    // The supplier follows the same rule as the agent: one missing for this cash box ends the call
    // with the lookup's error.
    auto supplier = supplier::get_supplier(conn, cashbox_id, *g.supplier_id);
    if (!supplier) return std::unexpected(std::move(supplier.error()));
    item.good_supplier_backoffice_id = supplier->backoffice_id;
  }
  return item;
}

}  // namespace

DbResult<void> insert_document_items(Connection& conn, std::int64_t cashbox_id, std::int64_t document_id,
                                     std::int64_t goods_version, std::span<const std::optional<std::int64_t>> good_ids,
                                     std::span<const std::optional<std::string>> names) {
  return in_transaction(conn, [&](Connection& c) -> DbResult<void> {
    // The positions come from good_ids. names is read only at positions it has, so a shorter names
    // list drops trailing name-only items but never affects goods that were found.
    for (std::size_t i = 0; i < good_ids.size(); ++i) {
      std::optional<good::Good> good;
      if (good_ids[i]) {
        // For an id this cash box has no good for (another box's good or a deleted one), find_good
        // gives an empty optional rather than an error. Such ids fall through to the name-only
        // branch, which keeps the id.
        auto found = good::find_good(c, cashbox_id, *good_ids[i]);
        if (!found) return std::unexpected(std::move(found.error()));
        good = std::move(*found);
      }

      DocumentItem item{.document_id = document_id};
      if (!good) {
        // Without a catalogue good the item is known by its name only; no name, no row.
        if (i >= names.size()) continue;
        item.good_id = good_ids[i];
        item.good_name = names[i];
      } else if (good->backoffice_id) {
        // The back office knows this good by its id within the catalogue version.
        item.good_id = good_ids[i];
        item.good_backoffice_id = good->backoffice_id;
        // goods_version is written only on this branch; name-only rows and local copies leave
        // good_version NULL.
        item.good_version = goods_version;
      } else {
        auto local = local_good_item(c, cashbox_id, document_id, *good);
        if (!local) return std::unexpected(std::move(local.error()));
        // Replacing the whole item is fine here because local_good_item sets document_id itself.
        item = std::move(*local);
      }
      // The save runs on the transaction's connection c. Its failure, such as the foreign key on a
      // document_id with no document, is returned like a lookup failure and so also undoes the
      // rows saved before it.
      if (auto r = model::save(item, c); !r) return r;
    }
    return {};
  });
}

QueryResult<void> insert_document_items(const Storage& storage, std::int64_t cashbox_id, std::int64_t document_id,
                                        std::int64_t goods_version, std::vector<std::optional<std::int64_t>> good_ids,
                                        std::vector<std::optional<std::string>> names) {
  // The vectors are moved into the captured work, so the data the spans view stays owned by that
  // work for as long as it runs.
  return storage.execute([cashbox_id, document_id, goods_version, good_ids = std::move(good_ids),
                          names = std::move(names)](Connection& c) {
    return insert_document_items(c, cashbox_id, document_id, goods_version, good_ids, names);
  });
}

}  // namespace storage::document::queries
