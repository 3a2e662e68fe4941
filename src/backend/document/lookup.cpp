// Backend::document_by_number: a fiscal document of the connected cash box by its number, from the
// database when it was stored, else from the register (and then stored for the next lookup).

#include <utility>
#include <variant>

#include "backend/backend.hpp"
#include "backend/document/parse.hpp"
#include "backend/document/save.hpp"
#include "storage/queries/document.hpp"
#include "util/log.hpp"

namespace backend {

namespace lookup_detail {

// Stores a document the register gave, in the save of its version, with no goods references and
// no reference number.
boost::asio::awaitable<Result<void>> store_read_document(const Backend& backend,
                                                         const kkt_commands::FiscalDocument& document) {
  if (const auto* ffd2 = std::get_if<docs_parser::ffd2::Document>(&document)) {
    co_return co_await document::save_document(backend, *ffd2, std::nullopt, std::nullopt);
  }
  co_return co_await document::save_document4(backend, std::get<docs_parser::ffd4::Document>(document), std::nullopt,
                                              std::nullopt);
}

}  // namespace lookup_detail

boost::asio::awaitable<Result<std::optional<kkt_commands::FiscalDocument>>> Backend::document_by_number(
    std::uint32_t number) const {
  // The handles are shared: a copy keeps them for the whole lookup whatever becomes of *this.
  const Backend backend = *this;

  const auto current = backend.session->current();
  if (!current) co_return std::unexpected(Error(current.error()));
  if (auto coworker = backend.session->current_id(); !coworker) co_return std::unexpected(Error(coworker.error()));

  auto stored = co_await storage::document::queries::get_document_by_number(backend.storage, current->cashbox_id,
                                                                            current->fiscal_drive_id, number);
  if (!stored) co_return std::unexpected(Error(std::move(stored.error())));
  if (*stored) {
    // A stored copy answers alone: one that cannot be read is that failure, the register is not
    // asked.
    auto parsed = document::parse_document((*stored)->data, (*stored)->ffd);
    if (!parsed) co_return std::unexpected(std::move(parsed.error()));
    co_return std::move(*parsed);
  }

  auto read = co_await backend.kkt.read_document(number);
  if (!read) co_return std::unexpected(std::move(read.error()));
  if (!*read) co_return std::nullopt;

  // The document is the answer even when it cannot be stored; the next lookup asks the register
  // again.
  if (auto saved = co_await lookup_detail::store_read_document(backend, **read); !saved) {
    util::log::get("backend").warn("cannot write doc to db: {}", saved.error().text());
  }
  co_return std::move(*read);
}

}  // namespace backend
