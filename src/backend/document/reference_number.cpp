/*
 * Forwards the lookup to the storage query, passing a found or absent number through unchanged and
 * turning a database failure into the backend's Error.
 */
#include "backend/document/reference_number.hpp"

#include <utility>

#include "storage/queries/document.hpp"

namespace backend::document {

boost::asio::awaitable<Result<std::optional<std::string>>> get_reference_number(Backend backend,
                                                                                std::string fiscal_drive_number,
                                                                                std::uint32_t fiscal_document_number) {
  auto found = co_await storage::document::queries::find_reference_number(
      backend.storage, std::move(fiscal_drive_number), fiscal_document_number);
  // Wrapping the storage error keeps a failed query distinct from an absent number.
  if (!found) co_return std::unexpected(Error(std::move(found.error())));
  co_return std::move(*found);
}

}  // namespace backend::document
