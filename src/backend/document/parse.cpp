/*
 * Reads a fiscal document from its text, passing the optional number hint along and wrapping a
 * read failure in Error.
 */
#include "backend/document/parse.hpp"

#include <utility>

namespace backend::document {

Result<FiscalDocument> parse_document(std::string_view text, std::optional<std::uint32_t> hint) {
  auto document = read_document_text(text, hint);
  if (!document) return std::unexpected(Error(std::move(document.error())));
  return std::move(*document);
}

}  // namespace backend::document
