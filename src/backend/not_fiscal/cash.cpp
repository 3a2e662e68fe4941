// The cash documents: deposit, withdrawal, encashment and cash correction, and the 1C entries.
//
// Each runs: its checks, the header from the register and the cashier, the document's row
// prepared (drive made current, session, code, time), then one database job that changes the
// balance and stores the row together, and last the printing, whose failure never undoes them.

#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "backend/not_fiscal/operations.hpp"
#include "backend/not_fiscal/store.hpp"
#include "backend/print/print.hpp"

namespace backend::not_fiscal {

namespace detail_cash {

using Change = store::BalanceChange::Kind;

inline constexpr std::string_view kWithdrawalShortage = "В кассе недостаточно наличных для изъятия";
inline constexpr std::string_view kEncashmentShortage = "В кассе недостаточно наличных для инкассации";

// What distinguishes one cash document from another.
struct CashKind {
  std::int32_t code;
  Change change;
  std::string_view template_name;
  std::string_view shortage;  // Take only
};

inline constexpr CashKind kCorrection{kCorrectionCashCode, Change::Set, "correctionCash.ptl", {}};
inline constexpr CashKind kDeposit{kDepositCashCode, Change::Add, "depositCash.ptl", {}};
inline constexpr CashKind kWithdrawal{kWithdrawalCashCode, Change::Take, "withdrawalCash.ptl", kWithdrawalShortage};
inline constexpr CashKind kEncashment{kEncashmentCode, Change::Take, "encashment.ptl", kEncashmentShortage};

// Header, row, the balance job, printing.
template <class Doc>
boost::asio::awaitable<Result<Stored<Doc>>> make(Backend backend, SessionIds ids, CashKind kind, std::int64_t amount,
                                                 std::optional<std::string> reason,
                                                 std::optional<std::string> comment, bool print) {
  auto found = co_await find_operator(backend, ids);
  if (!found) co_return std::unexpected(std::move(found.error()));

  Doc document;
  document.header = std::move(found->header);
  document.header.code = kind.code;
  // The record holds the amount unsigned: a negative amount keeps its 64 bits, and the stored
  // amount reads back as the same signed number.
  document.amount = static_cast<std::uint64_t>(amount);
  document.reason = std::move(reason);
  document.comment = std::move(comment);

  // Arguments are built as named values before each co_await: g++ 12 mishandles class
  // temporaries that live across a suspension.
  const NotFiscalDocument whole{document};
  auto row = co_await store::prepare_row(backend, whole);
  if (!row) co_return std::unexpected(std::move(row.error()));
  const store::BalanceChange change{kind.change, amount, kind.shortage};
  auto stored = co_await store::store_row(backend, std::move(*row), change);
  if (!stored) co_return std::unexpected(std::move(stored.error()));

  CashBody printable = document;
  std::string template_name(kind.template_name);
  auto printed = co_await print::print_not_fiscal_document(backend, std::move(template_name), std::move(printable),
                                                           std::nullopt, print);
  co_return Stored<Doc>{std::move(document), std::move(printed)};
}

// A withdrawal or an encashment: the balance is checked first, before the session (so too little
// cash is reported even to nobody signed in); the job that lowers it checks again.
template <class Doc>
boost::asio::awaitable<Result<Stored<Doc>>> take(Backend backend, CashKind kind, std::int64_t amount,
                                                 std::optional<std::string> reason,
                                                 std::optional<std::string> comment, bool print) {
  auto cash = co_await backend.current_cashbox();
  if (!cash) co_return std::unexpected(std::move(cash.error()));
  if (*cash < amount) co_return std::unexpected(Error::business(kind.shortage));
  auto ids = session_ids(backend);
  if (!ids) co_return std::unexpected(std::move(ids.error()));
  co_return co_await make<Doc>(std::move(backend), *ids, kind, amount, std::move(reason), std::move(comment), print);
}

// A deposit or a correction: the session first, before the register is asked.
template <class Doc>
boost::asio::awaitable<Result<Stored<Doc>>> put(Backend backend, CashKind kind, std::int64_t amount,
                                                std::optional<std::string> reason, std::optional<std::string> comment,
                                                bool print) {
  auto ids = session_ids(backend);
  if (!ids) co_return std::unexpected(std::move(ids.error()));
  co_return co_await make<Doc>(std::move(backend), *ids, kind, amount, std::move(reason), std::move(comment), print);
}

}  // namespace detail_cash

boost::asio::awaitable<Result<Stored<DepositCash>>> deposit_cash(Backend backend, std::int64_t amount,
                                                                 std::optional<std::string> reason,
                                                                 std::optional<std::string> comment, bool print) {
  return detail_cash::put<DepositCash>(std::move(backend), detail_cash::kDeposit, amount, std::move(reason),
                                       std::move(comment), print);
}

boost::asio::awaitable<Result<Stored<WithdrawalCash>>> withdraw_cash(Backend backend, std::int64_t amount,
                                                                     std::optional<std::string> reason,
                                                                     std::optional<std::string> comment, bool print) {
  return detail_cash::take<WithdrawalCash>(std::move(backend), detail_cash::kWithdrawal, amount, std::move(reason),
                                           std::move(comment), print);
}

boost::asio::awaitable<Result<Stored<Encashment>>> encash(Backend backend, std::int64_t amount,
                                                          std::optional<std::string> reason,
                                                          std::optional<std::string> comment, bool print) {
  return detail_cash::take<Encashment>(std::move(backend), detail_cash::kEncashment, amount, std::move(reason),
                                       std::move(comment), print);
}

boost::asio::awaitable<Result<Stored<CorrectionCash>>> correct_cash(Backend backend, std::int64_t amount,
                                                                    std::optional<std::string> reason,
                                                                    std::optional<std::string> comment, bool print) {
  return detail_cash::put<CorrectionCash>(std::move(backend), detail_cash::kCorrection, amount, std::move(reason),
                                          std::move(comment), print);
}

boost::asio::awaitable<Result<PrintOutcome>> cash_income(Backend backend, std::int64_t amount) {
  auto stored = co_await deposit_cash(std::move(backend), amount, std::nullopt, std::nullopt, true);
  if (!stored) co_return std::unexpected(std::move(stored.error()));
  co_return Result<PrintOutcome>(std::in_place, std::move(stored->printed));
}

boost::asio::awaitable<Result<PrintOutcome>> cash_outcome(Backend backend, std::int64_t amount) {
  auto stored = co_await withdraw_cash(std::move(backend), amount, std::nullopt, std::nullopt, true);
  if (!stored) co_return std::unexpected(std::move(stored.error()));
  co_return Result<PrintOutcome>(std::in_place, std::move(stored->printed));
}

}  // namespace backend::not_fiscal
