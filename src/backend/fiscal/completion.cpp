#include "backend/fiscal/completion.hpp"

#include <utility>

#include "backend/document/missing.hpp"
#include "backend/fiscal/drawer.hpp"
#include "backend/print/print.hpp"
#include "util/log.hpp"

namespace backend::fiscal {

namespace completion_detail {

boost::asio::awaitable<Result<void>> store(Backend backend, const docs_parser::ffd2::Document& document,
                                           std::optional<document::GoodsReferences> goods,
                                           std::optional<std::string> reference_number) {
  co_return co_await document::save_document(std::move(backend), document, std::move(goods),
                                             std::move(reference_number));
}
boost::asio::awaitable<Result<void>> store(Backend backend, const docs_parser::ffd4::Document& document,
                                           std::optional<document::GoodsReferences> goods,
                                           std::optional<std::string> reference_number) {
  co_return co_await document::save_document4(std::move(backend), document, std::move(goods),
                                              std::move(reference_number));
}

boost::asio::awaitable<Result<void>> print_registered(Backend backend, const docs_parser::ffd2::Document& document) {
  co_return co_await print::print_document(std::move(backend), document);
}
boost::asio::awaitable<Result<void>> print_registered(Backend backend, const docs_parser::ffd4::Document& document) {
  co_return co_await print::print_document4(std::move(backend), document);
}

template <class Doc>
boost::asio::awaitable<Registered<Doc>> complete(Backend backend, kkt::local::Registration<Doc> registration,
                                                 bool print, std::optional<document::GoodsReferences> goods,
                                                 std::optional<std::string> reference_number) {
  Registered<Doc> out{.registration = std::move(registration), .printing = {}};
  auto& done = out.registration;
  if (done.follow_up_error) {
    // Logged as it is kept: the device's record names the document in its own terms.
    util::log::get(kLogTarget).error("registered with a failure afterwards: {} (fiscal document {})",
                                     done.follow_up_error->text(), done.document_number);
  }
  if (!done.document) {
    util::log::get(kLogTarget).error("registered but not read back: not stored, not printed (fiscal document {})",
                                     done.document_number);
    out.printing = std::unexpected(Error::business(kNotReadBack));
    document::note_unstored(backend, done.document_number);
    // The drive still holds it: the missing documents' pass stores it.
    co_await document::recover_missing_documents(backend, true);
    co_return out;
  }
  auto stored = co_await store(backend, *done.document, std::move(goods), std::move(reference_number));
  if (!stored) {
    keep_follow_up(done, std::move(stored.error()), "cannot write doc to db: ");
    document::note_unstored(backend, done.document_number);
  }
  if (print) out.printing = co_await print_registered(backend, *done.document);
  co_await document::recover_missing_documents(backend, !stored);
  co_return out;
}

// The drawer follows the request: a receipt the drive registered took the cash whether or not
// its document could be read back or stored.
template <class Doc>
boost::asio::awaitable<void> book_cash(const Backend& backend, kkt::local::Registration<Doc>& registration,
                                       const ReceiptCash& cash) {
  auto booked = co_await book_receipt_cash(backend, cash.cashbox_id, cash.operation_type, cash.cash_total_sum);
  if (!booked) keep_follow_up(registration, std::move(booked.error()), "cannot correct cash: ");
}

}  // namespace completion_detail

boost::asio::awaitable<Registered<docs_parser::ffd2::Document>> complete_document(
    Backend backend, kkt::local::Ffd2Registration registration, bool print) {
  co_return co_await completion_detail::complete(std::move(backend), std::move(registration), print, std::nullopt,
                                                 std::nullopt);
}

boost::asio::awaitable<Registered<docs_parser::ffd4::Document>> complete_document4(
    Backend backend, kkt::local::Ffd4Registration registration, bool print) {
  co_return co_await completion_detail::complete(std::move(backend), std::move(registration), print, std::nullopt,
                                                 std::nullopt);
}

boost::asio::awaitable<Registered<docs_parser::ffd2::Document>> complete_receipt(
    Backend backend, kkt::local::Ffd2Registration registration, bool print,
    std::optional<document::GoodsReferences> goods, std::optional<std::string> reference_number, ReceiptCash cash) {
  auto out = co_await completion_detail::complete(backend, std::move(registration), print, std::move(goods),
                                                  std::move(reference_number));
  co_await completion_detail::book_cash(backend, out.registration, cash);
  co_return out;
}

boost::asio::awaitable<Registered<docs_parser::ffd4::Document>> complete_receipt4(
    Backend backend, kkt::local::Ffd4Registration registration, bool print,
    std::optional<document::GoodsReferences> goods, std::optional<std::string> reference_number, ReceiptCash cash) {
  auto out = co_await completion_detail::complete(backend, std::move(registration), print, std::move(goods),
                                                  std::move(reference_number));
  co_await completion_detail::book_cash(backend, out.registration, cash);
  co_return out;
}

}  // namespace backend::fiscal
