#pragma once
// Storing a registered (or read-back) fiscal document: one `document` row with the JSON text and
// the searchable columns, and for receipts the item rows of the goods they sold, in one database
// job together with what the write's completion adds (StoreAlso).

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

// What the job that stores a document does besides: a receipt's drawer change booked into cash box
// `cash_cashbox_id` (0: none), the write's pending record removed (pending.hpp).
struct StoreAlso {
  std::int64_t cash_cashbox_id = 0;
  std::int64_t cash_change = 0;
  std::optional<std::int64_t> pending_id;
};

// Stores an FFD 1.05 document under the drive it names (made current), the connected cash box and
// the signed-in cashier. Goods references and the reference number apply to receipts.
boost::asio::awaitable<Result<void>> save_document(Backend backend, docs_parser::ffd2::Document document,
                                                   std::optional<GoodsReferences> goods,
                                                   std::optional<std::string> reference_number, StoreAlso also = {});
// The same for an FFD 1.2 document.
boost::asio::awaitable<Result<void>> save_document4(Backend backend, docs_parser::ffd4::Document document,
                                                    std::optional<GoodsReferences> goods,
                                                    std::optional<std::string> reference_number, StoreAlso also = {});

// Stores a document read back from the register after the fact, in the save of its version, under
// `coworker_id` rather than the signed-in cashier (nobody may be signed in then), with the goods
// references and reference number its write's pending record kept (none without a record).
boost::asio::awaitable<Result<void>> save_document_as(Backend backend, kkt_commands::FiscalDocument document,
                                                      std::int64_t coworker_id,
                                                      std::optional<GoodsReferences> goods = std::nullopt,
                                                      std::optional<std::string> reference_number = std::nullopt,
                                                      StoreAlso also = {});

// The "dateTime" text "%Y-%m-%dT%H:%M:%S" of a valid date read as UTC, the low 32 bits of its
// Unix seconds; any other text gives 0.
std::uint32_t date_timestamp(std::string_view date_time);

}  // namespace backend::document
