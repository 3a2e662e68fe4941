#pragma once
// The steps after the drive accepted a document: store the read-back document, print it when
// asked. They never fail: a registered document stays registered whatever happens next.
//
//   read back:      stored (a failure is kept as the follow-up error and printing still runs),
//                   printed when `print`; the printing result is the print's outcome
//   not read back:  neither stored nor printed; the printing result is kNotReadBack, and the
//                   document is stored when a lookup by number reads it from the register
//
// A follow-up error the device reported (a failed read-back, a registration-parameter write) is
// logged with the document number and kept. The caller holds the register lock.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "backend/backend.hpp"
#include "backend/document/save.hpp"
#include "backend/fiscal/operation.hpp"

namespace backend::fiscal {

// Stores and prints an FFD 1.05 document that is no receipt; `pending` (a shift closing's record,
// pending_write.hpp) goes in the job that stores it.
boost::asio::awaitable<Registered<docs_parser::ffd2::Document>> complete_document(
    Backend backend, kkt::local::Ffd2Registration registration, bool print,
    std::optional<std::int64_t> pending = std::nullopt);
// Stores and prints an FFD 1.2 document that is no receipt.
boost::asio::awaitable<Registered<docs_parser::ffd4::Document>> complete_document4(
    Backend backend, kkt::local::Ffd4Registration registration, bool print,
    std::optional<std::int64_t> pending = std::nullopt);

// What a receipt moves in the drawer, taken from the request (the drive's document may differ).
struct ReceiptCash {
  std::int64_t cashbox_id = 0;  // the cash box the operation started on
  std::optional<std::uint32_t> operation_type;
  std::optional<std::uint64_t> cash_total_sum;
};

// The signed drawer change a receipt's pending record keeps (0: none, or a sum that cannot be one).
std::int64_t pending_cash(const ReceiptCash& cash);

// The same for a receipt: stored with its goods references and reference number (absent for an
// FFD 1.05 correction receipt) and its cash booked into the drawer (drawer.hpp) in the one job
// that stores it and removes its pending record, before printing. A receipt not read back or not
// stored has its cash booked alone, its record marked booked in the same job (the pass stores
// the document later and books nothing). A refused or failed booking is logged
// "cannot correct cash: " and kept as the follow-up error.
boost::asio::awaitable<Registered<docs_parser::ffd2::Document>> complete_receipt(
    Backend backend, kkt::local::Ffd2Registration registration, bool print,
    std::optional<document::GoodsReferences> goods, std::optional<std::string> reference_number, ReceiptCash cash,
    std::optional<std::int64_t> pending);
boost::asio::awaitable<Registered<docs_parser::ffd4::Document>> complete_receipt4(
    Backend backend, kkt::local::Ffd4Registration registration, bool print,
    std::optional<document::GoodsReferences> goods, std::optional<std::string> reference_number, ReceiptCash cash,
    std::optional<std::int64_t> pending);

}  // namespace backend::fiscal
