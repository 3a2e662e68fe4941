/*
 * Registers FFD 1.2 receipts and correction receipts on the register, then hands each registered
 * one on for completion. Both public entry points pass a pair of LocalKkt member pointers (one
 * plain form, one item-wise marking form) to one shared coroutine. That coroutine checks the
 * session, opens a pending record and picks the form by whether any marking entry came back. On
 * failure it closes the record and runs the missing-documents recovery before returning the error.
 * A registered document goes to complete_receipt4 with its cash, goods references, reference
 * number and pending record id.
 */
#include "backend/fiscal/receipts4.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "backend/document/missing.hpp"
#include "backend/fiscal/completion.hpp"
#include "backend/fiscal/drawer.hpp"
#include "backend/fiscal/pending_write.hpp"

namespace backend::fiscal {

namespace receipts4_detail {

using kkt::local::Ffd4Registration;
using kkt::local::LocalKkt;
using kkt_device::ffd4::ItemMarkingEntries;
using kkt_device::ffd4::ReceiptMarkingRequisites;

// The plain form: the record and the print flag.
template <class Record>
using Ordinary = kkt::local::Op<Ffd4Registration> (LocalKkt::*)(Record, bool) const;
// The item-wise form: the same as the plain form plus the receipt's marking requisites and one
// entry per row.
template <class Record>
using Itemwise = kkt::local::Op<Ffd4Registration> (LocalKkt::*)(Record, ReceiptMarkingRequisites, ItemMarkingEntries,
                                                                bool) const;

// The entries of the receipt's rows from the checked codes, when one at least is present; the
// step may set the rows' planned statuses.
template <class Record>
std::optional<ItemMarkingEntries> marking_entries(const Backend& backend, Record& record) {
  const auto steps = backend.steps;
  // With no step rows, no marking step or no item rows, the plain form is used.
  if (!steps || !steps->marking_entries || !record.items) return std::nullopt;
  auto entries = steps->marking_entries(backend, *record.items);
  // Rows whose codes yielded nothing count as absent, so three rows with no entry at all still
  // take the plain form.
  if (std::ranges::none_of(entries, [](const auto& entry) { return entry.has_value(); })) return std::nullopt;
  return entries;
}

// The register operation of the receipt's form (its frame owns its arguments).
template <class Record>
kkt::local::Op<Ffd4Registration> register_form(const Backend& backend, Ordinary<Record> ordinary,
                                               Itemwise<Record> itemwise, Record record, bool print) {
  if (auto entries = marking_entries(backend, record)) {
    // The requisites are read from the record here because the record is moved into the call on
    // the next line.
    auto requisites = ReceiptMarkingRequisites::of(record);
    return (backend.kkt.*itemwise)(std::move(record), std::move(requisites), std::move(*entries), print);
  }
  return (backend.kkt.*ordinary)(std::move(record), print);
}

// Parameters are taken by value so that the coroutine frame owns them across its suspensions.
template <class Record>
boost::asio::awaitable<Ffd4Result> register_receipt4(Backend backend, Ordinary<Record> ordinary,
                                                     Itemwise<Record> itemwise, Record record, std::int32_t code_id,
                                                     document::GoodsReferences goods,
                                                     std::optional<std::string> reference_number, bool print) {
  auto session = require_session(backend);
  if (!session) co_return std::unexpected(session.error());
  // The cash figures are taken before the record is moved into the register call.
  const ReceiptCash cash{.cashbox_id = session->cashbox_id,
                         .operation_type = record.operationType,
                         .cash_total_sum = record.cashTotalSum};
  // An empty result means no record was kept; the write still proceeds.
  const auto pending = co_await open_pending(backend, code_id, pending_cash(cash), goods, reference_number);
  auto registration = co_await register_form(backend, ordinary, itemwise, std::move(record), print);
  if (!registration) {
    // A refusal drops the record, while a link failure keeps it for the pass to settle.
    co_await close_refused(backend, pending, registration.error());
    // The recovery is told whether the failure was a link error.
    co_await document::recover_missing_documents(backend, document::is_link_error(registration.error()));
    co_return std::unexpected(std::move(registration.error()));
  }
  co_return co_await complete_receipt4(backend, std::move(*registration), print, std::move(goods),
                                       std::move(reference_number), cash, pending);
}

}  // namespace receipts4_detail

// Plain receipts are kept under document code 3.
boost::asio::awaitable<Ffd4Result> receipt4(Backend backend, docs_parser::ffd4::Receipt receipt,
                                            document::GoodsReferences goods,
                                            std::optional<std::string> reference_number, bool print) {
  using kkt::local::LocalKkt;
  return receipts4_detail::register_receipt4<docs_parser::ffd4::Receipt>(
      std::move(backend), &LocalKkt::ffd4_make_receipt, &LocalKkt::ffd4_make_receipt_itemwise, std::move(receipt),
      kReceiptCode, std::move(goods), std::move(reference_number), print);
}

// Correction receipts are kept under document code 31 with their own pair of forms.
boost::asio::awaitable<Ffd4Result> receipt_correction4(Backend backend, docs_parser::ffd4::ReceiptCorrection correction,
                                                       document::GoodsReferences goods,
                                                       std::optional<std::string> reference_number, bool print) {
  using kkt::local::LocalKkt;
  return receipts4_detail::register_receipt4<docs_parser::ffd4::ReceiptCorrection>(
      std::move(backend), &LocalKkt::ffd4_make_correction_receipt, &LocalKkt::ffd4_make_correction_receipt_itemwise,
      std::move(correction), kCorrectionReceiptCode, std::move(goods), std::move(reference_number), print);
}

}  // namespace backend::fiscal
