/*
 * Adapts the storage query that inserts a document's item rows to the backend's Result, passing
 * every argument through unchanged and wrapping a storage failure in Error.
 */
#include "backend/document/items.hpp"

#include <utility>

#include "storage/queries/document_items.hpp"

namespace backend::document {

boost::asio::awaitable<Result<void>> save_document_items(storage::Storage storage, std::int64_t cashbox_id,
                                                         std::int64_t document_id, std::int64_t goods_version,
                                                         std::vector<std::optional<std::int64_t>> good_ids,
                                                         std::vector<std::optional<std::string>> names) {
  auto stored = co_await storage::document::queries::insert_document_items(
      storage, cashbox_id, document_id, goods_version, std::move(good_ids), std::move(names));
  if (!stored) co_return std::unexpected(Error(std::move(stored.error())));
  // Success carries no value; the rows themselves stay in the database.
  co_return Result<void>{};
}

}  // namespace backend::document
