#include "backend/fiscal/completion.hpp"

#include <optional>
#include <utility>

#include "backend/document/missing.hpp"
#include "backend/document/pending.hpp"
#include "backend/fiscal/drawer.hpp"
#include "backend/print/print.hpp"
#include "storage/queries/cashbox.hpp"
#include "util/log.hpp"

namespace backend::fiscal {

namespace completion_detail {

boost::asio::awaitable<Result<void>> store(Backend backend, const docs_parser::ffd2::Document& document,
                                           std::optional<document::GoodsReferences> goods,
                                           std::optional<std::string> reference_number, document::StoreAlso also) {
  co_return co_await document::save_document(std::move(backend), document, std::move(goods),
                                             std::move(reference_number), also);
}
boost::asio::awaitable<Result<void>> store(Backend backend, const docs_parser::ffd4::Document& document,
                                           std::optional<document::GoodsReferences> goods,
                                           std::optional<std::string> reference_number, document::StoreAlso also) {
  co_return co_await document::save_document4(std::move(backend), document, std::move(goods),
                                              std::move(reference_number), also);
}

boost::asio::awaitable<Result<void>> print_registered(Backend backend, const docs_parser::ffd2::Document& document) {
  co_return co_await print::print_document(std::move(backend), document);
}
boost::asio::awaitable<Result<void>> print_registered(Backend backend, const docs_parser::ffd4::Document& document) {
  co_return co_await print::print_document4(std::move(backend), document);
}

// What the store job of a registered write does besides storing: its drawer change (a receipt's)
// and the removal of its pending record.
struct Also {
  std::optional<ReceiptCash> cash;
  std::optional<std::int64_t> pending;
};

// The drawer change of a receipt as the store job books it; a sum that cannot be one is kept as
// the follow-up error and books nothing.
template <class Doc>
document::StoreAlso store_also(kkt::local::Registration<Doc>& registration, const Also& also) {
  document::StoreAlso out{.cash_cashbox_id = 0, .cash_change = 0, .pending_id = also.pending};
  if (!also.cash) return out;
  auto change = cash_change(also.cash->operation_type, also.cash->cash_total_sum);
  if (!change) {
    keep_follow_up(registration, Error::business2(std::move(change.error())), "cannot correct cash: ");
  } else if (*change) {
    out.cash_cashbox_id = also.cash->cashbox_id;
    out.cash_change = **change;
  }
  return out;
}

// The drawer follows the request: a receipt the drive registered took the cash whether or not its
// document could be read back or stored. Booked alone, with the record told so in the same job:
// removed when the document is stored, marked booked when the pass is still to store it (and
// then books nothing).
template <class Doc>
boost::asio::awaitable<void> book_alone(const Backend& backend, kkt::local::Registration<Doc>& registration,
                                        const document::StoreAlso& also, bool document_stored) {
  if (also.cash_change == 0) co_return;
  auto job = [also, document_stored](storage::Connection& conn) {
    return storage::in_transaction(conn, [&](storage::Connection& c) -> storage::DbResult<void> {
      if (auto added = storage::cashbox::queries::add_cash(c, also.cash_cashbox_id, also.cash_change); !added) {
        return added;
      }
      if (!also.pending_id) return {};
      if (document_stored) return document::remove_pending(c, *also.pending_id);
      return document::mark_pending_booked(c, *also.pending_id);
    });
  };
  auto booked = co_await backend.storage.execute(std::move(job));
  if (!booked) keep_follow_up(registration, Error(std::move(booked.error())), "cannot correct cash: ");
}

template <class Doc>
boost::asio::awaitable<Registered<Doc>> complete(Backend backend, kkt::local::Registration<Doc> registration,
                                                 bool print, std::optional<document::GoodsReferences> goods,
                                                 std::optional<std::string> reference_number, Also also) {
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
    co_await book_alone(backend, done, store_also(done, also), false);
    // The drive still holds it: the missing documents' pass stores it.
    co_await document::recover_missing_documents(backend, true);
    co_return out;
  }
  // The document, its items, its drawer change and the end of its record in one job, before
  // printing: a kill from here on leaves all of them or none (then the record has them).
  const auto with = store_also(done, also);
  // Kept for a second try without the drawer when the job fails (its drawer change may be what
  // failed: a balance out of range must not keep the document out of the database).
  std::optional<std::pair<std::optional<document::GoodsReferences>, std::optional<std::string>>> again;
  if (with.cash_change != 0) again.emplace(goods, reference_number);
  auto stored = co_await store(backend, *done.document, std::move(goods), std::move(reference_number), with);
  if (!stored && again) {
    auto alone = co_await store(backend, *done.document, std::move(again->first), std::move(again->second), {});
    if (alone) {
      stored = std::move(alone);
      co_await book_alone(backend, done, with, true);
    }
  }
  if (!stored) {
    keep_follow_up(done, std::move(stored.error()), "cannot write doc to db: ");
    document::note_unstored(backend, done.document_number);
    co_await book_alone(backend, done, with, false);
  }
  if (print) out.printing = co_await print_registered(backend, *done.document);
  co_await document::recover_missing_documents(backend, !stored);
  co_return out;
}

}  // namespace completion_detail

std::int64_t pending_cash(const ReceiptCash& cash) {
  const auto change = cash_change(cash.operation_type, cash.cash_total_sum);
  return change && *change ? **change : 0;
}

boost::asio::awaitable<Registered<docs_parser::ffd2::Document>> complete_document(
    Backend backend, kkt::local::Ffd2Registration registration, bool print, std::optional<std::int64_t> pending) {
  co_return co_await completion_detail::complete(std::move(backend), std::move(registration), print, std::nullopt,
                                                 std::nullopt, {.cash = std::nullopt, .pending = pending});
}

boost::asio::awaitable<Registered<docs_parser::ffd4::Document>> complete_document4(
    Backend backend, kkt::local::Ffd4Registration registration, bool print, std::optional<std::int64_t> pending) {
  co_return co_await completion_detail::complete(std::move(backend), std::move(registration), print, std::nullopt,
                                                 std::nullopt, {.cash = std::nullopt, .pending = pending});
}

boost::asio::awaitable<Registered<docs_parser::ffd2::Document>> complete_receipt(
    Backend backend, kkt::local::Ffd2Registration registration, bool print,
    std::optional<document::GoodsReferences> goods, std::optional<std::string> reference_number, ReceiptCash cash,
    std::optional<std::int64_t> pending) {
  co_return co_await completion_detail::complete(std::move(backend), std::move(registration), print, std::move(goods),
                                                 std::move(reference_number), {.cash = cash, .pending = pending});
}

boost::asio::awaitable<Registered<docs_parser::ffd4::Document>> complete_receipt4(
    Backend backend, kkt::local::Ffd4Registration registration, bool print,
    std::optional<document::GoodsReferences> goods, std::optional<std::string> reference_number, ReceiptCash cash,
    std::optional<std::int64_t> pending) {
  co_return co_await completion_detail::complete(std::move(backend), std::move(registration), print, std::move(goods),
                                                 std::move(reference_number), {.cash = cash, .pending = pending});
}

}  // namespace backend::fiscal
