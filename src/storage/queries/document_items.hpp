#pragma once
// Recording the items of a stored document in document_item, with enough of each item's good to
// identify it later.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "storage/document.hpp"
#include "storage/queries/query.hpp"

namespace storage::document::queries {

// Inserts one document_item row per item of the document `document_id`, all in one transaction:
// either every row is recorded or none. Item i is described by good_ids[i] and names[i] (the name
// list may be shorter):
//   - no good id, or a good id the cash box has no good for: a row with the name (and the good
//     id when there was one); no row at all when the name list has no position i;
//   - a good from the back office (it has a back-office id): its id, back-office id and
//     `goods_version`, nothing else;
//   - a good created locally: a copy of its details, with the back-office ids of its agent and
//     supplier; an agent or supplier missing from the cash box fails the whole call with
//     "Query returned no rows".
DbResult<void> insert_document_items(Connection& conn, std::int64_t cashbox_id, std::int64_t document_id,
                                     std::int64_t goods_version, std::span<const std::optional<std::int64_t>> good_ids,
                                     std::span<const std::optional<std::string>> names);
QueryResult<void> insert_document_items(const Storage& storage, std::int64_t cashbox_id, std::int64_t document_id,
                                        std::int64_t goods_version, std::vector<std::optional<std::int64_t>> good_ids,
                                        std::vector<std::optional<std::string>> names);

}  // namespace storage::document::queries
