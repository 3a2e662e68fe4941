#pragma once
// The item rows of a stored fiscal document: one document_item row per item, naming the good the
// item sold and, for a good created locally, keeping a copy of it (with the back-office ids of
// its agent and supplier) so the stored receipt still says what was sold after the catalogue
// changes.

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backend/error.hpp"
#include "storage/executor.hpp"

namespace backend::document {

// Stores the item rows of document `document_id` of cash box `cashbox_id` in one transaction:
// every row or none. Item i is good_ids[i] with names[i], paired by position (the name list comes
// from the document's goods items, the id list from the request, so their lengths may differ; an
// item with no catalogue good and no name position gets no row). A good synchronised from the
// back office is recorded by its back-office id within `goods_version`. Any database failure is
// StorageError, with no row of this call left behind.
boost::asio::awaitable<Result<void>> save_document_items(storage::Storage storage, std::int64_t cashbox_id,
                                                         std::int64_t document_id, std::int64_t goods_version,
                                                         std::vector<std::optional<std::int64_t>> good_ids,
                                                         std::vector<std::optional<std::string>> names);

}  // namespace backend::document
