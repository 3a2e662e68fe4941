// The REST write request of non-fiscal documents (documentWriteNfd, documentWriteAndPrintNfd):
// the body read as one kind-tagged document, its kind's operation run, and the reply.

#include <cstdint>
#include <limits>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "backend/fiscal/write.hpp"
#include "backend/not_fiscal/operations.hpp"
#include "backend/response.hpp"
#include "util/log.hpp"

namespace backend::not_fiscal {

namespace detail_write {

constexpr std::string_view kLogTarget = "backend::not_fiscal";
// The fixations and the Z report are made by the shift operations only.
constexpr std::string_view kUnknownKind = "Неизвестный вид документа";

Error unreadable() { return Error::request_json(fiscal::kUnreadableRequest); }

// The cash operations work with a signed amount; a body whose amount does not fit is refused as
// unreadable rather than turned into a negative one.
bool amount_fits(const NotFiscalDocument& document) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return std::visit(
      [](const auto& record) {
        if constexpr (std::is_base_of_v<CashBody, std::remove_cvref_t<decltype(record)>>) return record.amount <= kMax;
        return true;
      },
      document.kind);
}

// The stored document of one kind as the request's result.
template <class Doc>
Result<Stored<NotFiscalDocument>> widen(Result<Stored<Doc>> stored) {
  if (!stored) return std::unexpected(std::move(stored.error()));
  return Stored<NotFiscalDocument>{NotFiscalDocument{std::move(stored->document)}, std::move(stored->printed)};
}

}  // namespace detail_write

boost::asio::awaitable<Result<Stored<NotFiscalDocument>>> write_document(Backend backend, std::string body,
                                                                         bool print) {
  auto read = NotFiscalDocument::from_json(body);
  if (!read) {
    util::log::get(detail_write::kLogTarget).debug("{}", read.error());
    co_return std::unexpected(detail_write::unreadable());
  }
  if (!detail_write::amount_fits(*read)) {
    util::log::get(detail_write::kLogTarget).debug("amount out of the signed 64-bit range");
    co_return std::unexpected(detail_write::unreadable());
  }
  // Of the record only the amount, the reason and the comment count: the service makes the
  // header (and the X report's counters) itself.
  auto& kind = read->kind;
  const auto amount = [](const CashBody& cash) { return static_cast<std::int64_t>(cash.amount); };
  if (auto* d = std::get_if<DepositCash>(&kind)) {
    auto stored = co_await deposit_cash(backend, amount(*d), std::move(d->reason), std::move(d->comment), print);
    co_return detail_write::widen(std::move(stored));
  }
  if (auto* w = std::get_if<WithdrawalCash>(&kind)) {
    auto stored = co_await withdraw_cash(backend, amount(*w), std::move(w->reason), std::move(w->comment), print);
    co_return detail_write::widen(std::move(stored));
  }
  if (auto* e = std::get_if<Encashment>(&kind)) {
    auto stored = co_await encash(backend, amount(*e), std::move(e->reason), std::move(e->comment), print);
    co_return detail_write::widen(std::move(stored));
  }
  if (auto* c = std::get_if<CorrectionCash>(&kind)) {
    auto stored = co_await correct_cash(backend, amount(*c), std::move(c->reason), std::move(c->comment), print);
    co_return detail_write::widen(std::move(stored));
  }
  if (std::holds_alternative<XReport>(kind)) {
    auto stored = co_await print_x_report(backend, print);
    co_return detail_write::widen(std::move(stored));
  }
  co_return std::unexpected(Error::request_json(detail_write::kUnknownKind));
}

std::string write_document_reply(const Stored<NotFiscalDocument>& stored) {
  const auto status =
      stored.printed ? response::PrinterStatus::ok() : response::PrinterStatus::failed(stored.printed.error());
  std::string out;
  response::write_ok_object(out, status, stored.document.to_json());
  return out;
}

std::string write_document_reply(Result<Stored<NotFiscalDocument>> result) {
  if (!result) return response::reply(std::move(result.error()));
  return write_document_reply(*result);
}

}  // namespace backend::not_fiscal
