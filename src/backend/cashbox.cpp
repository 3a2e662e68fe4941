#include "backend/cashbox.hpp"

#include <optional>
#include <utility>

#include "storage/queries/cashbox.hpp"
#include "storage/queries/coworker.hpp"
#include "util/log.hpp"

namespace backend::cashbox {

namespace {

constexpr std::string_view kCashboxLogTarget = "backend::connect";

// The register's identification in the record; an absent value clears its column.
void cashbox_take_identification(storage::cashbox::Cashbox& cashbox, kkt_commands::kkt::CommonInfo&& info) {
  cashbox.rnm = std::move(info.kktRegId);
  cashbox.number = std::move(info.kktNumber);
  cashbox.model = std::move(info.kktModel);
  cashbox.inn = std::move(info.userInn);
  cashbox.demo = 0;
}

// What the database step of find_or_create_cashbox gives back: the saved row, and the failure of
// the default coworker's copy when one was made and failed.
struct CashboxLookup {
  storage::cashbox::Cashbox cashbox;
  bool created = false;
  std::optional<storage::DbError> coworker_copy_error;
};

// The whole lookup as one job of the database thread, so that no other job runs between the read
// of a found row and its update: the update writes every column, and a cash movement booked in
// between (add_cash) would otherwise be overwritten with the balance read before it. A found row
// that the register's identification leaves unchanged is not written at all (a connect runs
// before every 1C operation; a write costs a synchronous commit).
storage::DbResult<CashboxLookup> cashbox_lookup_job(storage::Connection& c, kkt_commands::kkt::CommonInfo& info) {
  namespace coworkers = storage::coworker::queries;
  auto found = storage::cashbox::queries::find_cashbox_by_number(c, *info.kktNumber);
  if (!found) return std::unexpected(std::move(found.error()));

  CashboxLookup lookup;
  if (*found) {
    lookup.cashbox = **found;
    cashbox_take_identification(lookup.cashbox, std::move(info));
    if (lookup.cashbox != **found) {
      auto saved = storage::cashbox::queries::save_cashbox(c, std::move(lookup.cashbox));
      if (!saved) return std::unexpected(std::move(saved.error()));
      lookup.cashbox = std::move(*saved);
    }
    // A cash box nobody can sign in to (an earlier copy of the default coworker failed, e.g. on
    // a transient database error) gets the copy once more.
    if (lookup.cashbox.id) {
      auto linked = coworkers::list_by_cashbox(c, *lookup.cashbox.id);
      if (!linked) {
        lookup.coworker_copy_error = std::move(linked.error());
      } else if (linked->empty()) {
        if (auto copied = coworkers::attach_default_coworker(c, *lookup.cashbox.id); !copied)
          lookup.coworker_copy_error = std::move(copied.error());
      }
    }
    return lookup;
  }

  // A register met for the first time: no uid, code, token or drawer cash yet. The row stays
  // even when the copy fails (the copy is a transaction of its own).
  storage::cashbox::Cashbox fresh;
  cashbox_take_identification(fresh, std::move(info));
  auto saved = storage::cashbox::queries::save_cashbox(c, std::move(fresh));
  if (!saved) return std::unexpected(std::move(saved.error()));
  lookup.cashbox = std::move(*saved);
  lookup.created = true;
  if (lookup.cashbox.id) {
    if (auto copied = coworkers::attach_default_coworker(c, *lookup.cashbox.id); !copied)
      lookup.coworker_copy_error = std::move(copied.error());
  }
  return lookup;
}

// The lookup as a query operation. A plain function, so that the job (and the record it holds)
// is built here and not as a temporary of a co_await expression.
storage::QueryResult<CashboxLookup> cashbox_lookup(const storage::Storage& storage,
                                                   kkt_commands::kkt::CommonInfo info) {
  return storage.execute(
      [info = std::move(info)](storage::Connection& c) mutable { return cashbox_lookup_job(c, info); });
}

}  // namespace

boost::asio::awaitable<Result<storage::cashbox::Cashbox>> save_cashbox(storage::Storage storage,
                                                                       storage::cashbox::Cashbox cashbox,
                                                                       kkt_commands::kkt::CommonInfo info) {
  cashbox_take_identification(cashbox, std::move(info));
  auto saved = co_await storage::cashbox::queries::save_cashbox(storage, std::move(cashbox));
  if (!saved) co_return std::unexpected(Error(std::move(saved.error())));
  co_return std::move(*saved);
}

boost::asio::awaitable<Result<storage::cashbox::Cashbox>> find_or_create_cashbox(storage::Storage storage,
                                                                                 kkt_commands::kkt::CommonInfo info) {
  if (!info.kktNumber) co_return std::unexpected(Error::business(kNoSerialNumber));

  auto lookup = co_await cashbox_lookup(storage, std::move(info));
  if (!lookup) co_return std::unexpected(Error(std::move(lookup.error())));

  if (lookup->coworker_copy_error) {
    storage::Error failure(storage::Error::SqlError{std::move(*lookup->coworker_copy_error)});
    if (lookup->created) co_return std::unexpected(Error(std::move(failure)));
    // The cash box itself is in order; the next connect tries the copy again.
    util::log::get(kCashboxLogTarget)
        .warn("Не удалось добавить сотрудника по умолчанию к кассе {}: {}", lookup->cashbox.id.value_or(0),
              failure.text());
  }
  co_return std::move(lookup->cashbox);
}

}  // namespace backend::cashbox
