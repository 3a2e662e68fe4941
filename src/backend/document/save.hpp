#pragma once
// Storing a registered (or read-back) fiscal document: one `document` row with the JSON text and
// the searchable columns, and for receipts the item rows of the goods they sold.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/backend.hpp"
#include "backend/error.hpp"
#include "docs_parser/ffd2/document.hpp"
#include "docs_parser/ffd4/document.hpp"
#include "kkt_commands/fiscal_document.hpp"

namespace backend::document {

// The goods references of a write request: one entry per goods item, the local catalogue's good
// id or absent.
using GoodsReferences = std::vector<std::optional<std::int64_t>>;

// Stores an FFD 1.05 document under the drive it names (made current), the connected cash box and
// the signed-in cashier. Goods references and the reference number apply to receipts.
boost::asio::awaitable<Result<void>> save_document(Backend backend, docs_parser::ffd2::Document document,
                                                   std::optional<GoodsReferences> goods,
                                                   std::optional<std::string> reference_number);
// The same for an FFD 1.2 document.
boost::asio::awaitable<Result<void>> save_document4(Backend backend, docs_parser::ffd4::Document document,
                                                    std::optional<GoodsReferences> goods,
                                                    std::optional<std::string> reference_number);

// Stores a document read back from the register after the fact, in the save of its version, under
// `coworker_id` rather than the signed-in cashier (nobody may be signed in then), with no goods
// references and no reference number.
boost::asio::awaitable<Result<void>> save_document_as(Backend backend, kkt_commands::FiscalDocument document,
                                                      std::int64_t coworker_id);

// The "dateTime" text "%Y-%m-%dT%H:%M:%S" of a valid date read as UTC, the low 32 bits of its
// Unix seconds; any other text gives 0.
std::uint32_t date_timestamp(std::string_view date_time);

}  // namespace backend::document
