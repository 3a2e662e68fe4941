// The cash around a fiscal shift: the balance recorded after the opening, and the shift's end
// before the register closes it (the balance recorded, the cash above the kept amount taken out
// of the drawer, the Z report with the shift's counters), stored in one transaction.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "backend/document/fiscal_drive.hpp"
#include "backend/not_fiscal/operations.hpp"
#include "backend/not_fiscal/report_print.hpp"
#include "backend/print/print.hpp"
#include "backend/settings.hpp"
#include "storage/queries/cashbox.hpp"

namespace backend::not_fiscal {

namespace shift_detail {

constexpr char kAutoEncashment[] = "storage_documents_auto_encashment";
constexpr char kAutoEncashmentKeep[] = "storage_documents_auto_encashment_keep";
constexpr char kAutoZReport[] = "storage_documents_auto_z_report";

// The kept amount is compared and subtracted as a signed number; a setting above the signed range
// keeps everything there is rather than wrapping to a negative amount (which would take out more
// than the drawer holds).
std::int64_t kept_amount(std::uint64_t keep) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(keep > kMax ? kMax : keep);
}

template <class Doc>
storage::DbResult<void> insert_document(storage::Connection& conn, const SessionIds& ids, const Doc& document) {
  const NotFiscalDocument whole{document};
  return insert_row(conn, ids, document.header, whole.to_json(), whole.amount());
}

// The closing documents this database already holds for the shift: a closing stored them and was
// killed (or failed at the register) before the drive closed the shift, which is still open.
struct EarlierSet {
  std::vector<std::int64_t> ids;   // fixation, then encashment and Z report where stored
  std::int64_t encashed = 0;       // the encashment's amount, taken out of the drawer then
  bool followed = false;           // a document of the cash box was stored after the set
};

storage::DbResult<std::optional<EarlierSet>> earlier_set(storage::Connection& conn, const ShiftClosingJob& job) {
  auto fixation = conn.prepare(
      "SELECT id, date_time FROM document WHERE cashbox_id = ? AND fiscal_drive_id = ? AND shift_number = ?"
      " AND code_id = ? ORDER BY id DESC LIMIT 1");
  if (!fixation) return std::unexpected(std::move(fixation.error()));
  if (auto bound = fixation->bind_positional({job.ids.cashbox_id, job.ids.fiscal_drive_id,
                                              job.header.shift_number.value_or(0), kCloseShiftFixationCashCode});
      !bound) {
    return std::unexpected(bound.error());
  }
  auto found = fixation->step();
  if (!found) return std::unexpected(std::move(found.error()));
  if (!*found) return std::nullopt;
  auto first = fixation->get<std::int64_t>(0);
  auto date_time = fixation->get<std::string>(1);
  if (!first) return std::unexpected(std::move(first.error()));
  if (!date_time) return std::unexpected(std::move(date_time.error()));

  // The set's rows were inserted together, one after the other, under the fixation's header.
  EarlierSet set{.ids = {*first}, .encashed = 0, .followed = false};
  auto rows = conn.prepare("SELECT id, code_id, amount_cash, date_time FROM document WHERE cashbox_id = ? AND id > ?"
                           " ORDER BY id");
  if (!rows) return std::unexpected(std::move(rows.error()));
  if (auto bound = rows->bind_positional({job.ids.cashbox_id, *first}); !bound) return std::unexpected(bound.error());
  for (;;) {
    auto row = rows->step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) break;
    auto id = rows->get<std::int64_t>(0);
    auto code = rows->get<std::int64_t>(1);
    auto amount = rows->get<std::int64_t>(2);
    auto when = rows->get<std::string>(3);
    if (!id || !code || !amount || !when) return std::unexpected(storage::DbError::sqlite(1, "unreadable document row"));
    const bool member = !set.followed && *id <= *first + 2 && *when == *date_time &&
                        (*code == kEncashmentCode || *code == kZReportCode);
    if (!member) {
      set.followed = true;
      continue;
    }
    set.ids.push_back(*id);
    if (*code == kEncashmentCode) set.encashed = *amount;
  }
  return set;
}

// Takes an earlier set out: its rows deleted, its encashment put back into the drawer.
storage::DbResult<void> withdraw_set(storage::Connection& conn, const ShiftClosingJob& job, const EarlierSet& set) {
  if (set.encashed != 0) {
    if (auto r = storage::cashbox::queries::add_cash(conn, job.ids.cashbox_id, set.encashed); !r) return r;
  }
  for (const auto id : set.ids) {
    if (auto r = conn.execute_positional("DELETE FROM document WHERE id = ?", {id}); !r) {
      return std::unexpected(std::move(r.error()));
    }
  }
  return {};
}

storage::DbResult<ShiftClosingDocuments> store_steps(storage::Connection& conn, const ShiftClosingJob& job) {
  // A closing retried while the drive still has the shift open finds its earlier set. Nothing
  // stored since: the set stands (its balance and counters are still the shift's), nothing is
  // stored twice. Something stored since (a receipt registered after the failed closing): the set
  // is out of date, so it is taken out, its encashment reversed, and a new one stored from the
  // balance as it is now. Either way the drawer ends where one uninterrupted closing leaves it.
  auto earlier = earlier_set(conn, job);
  if (!earlier) return std::unexpected(std::move(earlier.error()));
  if (*earlier && !(*earlier)->followed) return ShiftClosingDocuments{};
  if (*earlier) {
    if (auto r = withdraw_set(conn, job, **earlier); !r) return std::unexpected(std::move(r.error()));
  }

  // The balance as it stands inside the transaction: a withdrawal stored since the caller read it
  // is taken into account, so the encashment never takes out more than the drawer holds.
  auto cashbox = storage::cashbox::queries::get_cashbox(conn, job.ids.cashbox_id);
  if (!cashbox) return std::unexpected(std::move(cashbox.error()));
  const std::int64_t cash = cashbox->cash;

  ShiftClosingDocuments stored;
  stored.fixation.header = job.header;
  stored.fixation.header.code = kCloseShiftFixationCashCode;
  stored.fixation.amount = cash;
  if (auto r = insert_document(conn, job.ids, stored.fixation); !r) return std::unexpected(std::move(r.error()));

  const std::int64_t keep = kept_amount(job.keep);
  if (job.auto_encashment && cash >= 1 && keep < cash) {
    const std::int64_t amount = cash - keep;
    Encashment encashment;
    encashment.header = job.header;
    encashment.header.code = kEncashmentCode;
    encashment.amount = static_cast<std::uint64_t>(amount);
    if (auto r = storage::cashbox::queries::add_cash(conn, job.ids.cashbox_id, -amount); !r) {
      return std::unexpected(std::move(r.error()));
    }
    if (auto r = insert_document(conn, job.ids, encashment); !r) return std::unexpected(std::move(r.error()));
    stored.encashment = std::move(encashment);
  }

  if (job.z_report) {
    // Counted on this connection, so the encashment above and the lowered balance are in them.
    auto counters = load_shift_counters(conn, job.ids.cashbox_id, job.ids.fiscal_drive_id,
                                        job.header.shift_number.value_or(0));
    if (!counters) return std::unexpected(std::move(counters.error()));
    ZReport report;
    report.header = job.header;
    report.header.code = kZReportCode;
    report.fiscal_sum_report = std::move(counters->fiscal);
    report.not_fiscal_sum_report = std::move(counters->not_fiscal);
    if (auto r = insert_document(conn, job.ids, report); !r) return std::unexpected(std::move(r.error()));
    stored.z_report = std::move(report);
  }
  return stored;
}

auto closing_job(ShiftClosingJob job) {
  return [job = std::move(job)](storage::Connection& conn) { return store_in_transaction(conn, job); };
}

// A setting that cannot be read counts as off (or 0), like one of the wrong form.
boost::asio::awaitable<bool> flag_setting(Backend backend, std::string key) {
  auto value = co_await settings::get_setting(std::move(backend), std::move(key));
  co_return settings::setting_as_bool(value).value_or(false);
}

boost::asio::awaitable<std::uint64_t> amount_setting(Backend backend, std::string key) {
  auto value = co_await settings::get_setting(std::move(backend), std::move(key));
  co_return settings::setting_as_u64(value).value_or(0);
}

// The shift's end on paper. Nothing here fails the closing: the documents are stored and the
// register closes the shift whatever the printer does, and the Z report is tried after a failed
// encashment print.
boost::asio::awaitable<void> print_closing(Backend backend, const ShiftClosingDocuments& stored, bool bso) {
  const auto options = report_print::report_options(bso);
  if (stored.encashment) {
    CashBody encashment = *stored.encashment;
    (void)co_await print::print_not_fiscal_document(backend, "encashment.ptl", std::move(encashment), options, true);
  }
  if (stored.z_report) {
    auto doc = report_print::report_context(*stored.z_report);
    if (doc) (void)co_await print::print_text(backend, "zReport.ptl", std::move(*doc), options);
  }
}

}  // namespace shift_detail

storage::DbResult<ShiftClosingDocuments> store_in_transaction(storage::Connection& conn, const ShiftClosingJob& job) {
  // Any failure after "BEGIN DEFERRED" rolls back: neither rows nor the balance change stay.
  return storage::in_transaction(conn, [&job](storage::Connection& c) { return shift_detail::store_steps(c, job); });
}

boost::asio::awaitable<Result<OpenShiftFixationCash>> open_shift_cash(Backend backend) {
  auto ids = session_ids(backend);
  if (!ids) co_return std::unexpected(std::move(ids.error()));
  auto found = co_await find_operator(backend, *ids);
  if (!found) co_return std::unexpected(std::move(found.error()));
  if (!found->header.shift_number) co_return std::unexpected(Error::business(report_print::kShiftMustBeOpen));
  auto cash = co_await backend.current_cashbox();
  if (!cash) co_return std::unexpected(std::move(cash.error()));

  OpenShiftFixationCash fixation;
  fixation.header = std::move(found->header);
  fixation.header.code = kOpenShiftFixationCashCode;
  fixation.amount = *cash;
  NotFiscalDocument whole{fixation};
  if (auto saved = co_await save_document(backend, std::move(whole)); !saved) {
    co_return std::unexpected(std::move(saved.error()));
  }
  co_return fixation;
}

boost::asio::awaitable<Result<void>> close_shift(Backend backend, bool print) {
  auto ids = session_ids(backend);
  if (!ids) co_return std::unexpected(std::move(ids.error()));
  auto found = co_await find_operator(backend, *ids);
  if (!found) co_return std::unexpected(std::move(found.error()));
  if (!found->header.shift_number) co_return std::unexpected(Error::business(report_print::kShiftMustBeOpen));
  // The register's drive becomes the cash box's current one; the rows carry the session's drive.
  auto drive = co_await document::fiscal_drive_id_for(backend, found->header.fiscal_drive_number);
  if (!drive) co_return std::unexpected(std::move(drive.error()));

  ShiftClosingJob job;
  job.ids = *ids;
  job.auto_encashment = co_await shift_detail::flag_setting(backend, shift_detail::kAutoEncashment);
  job.keep = co_await shift_detail::amount_setting(backend, shift_detail::kAutoEncashmentKeep);
  auto cash = co_await backend.current_cashbox();
  if (!cash) co_return std::unexpected(std::move(cash.error()));
  job.cash = *cash;
  job.z_report = co_await shift_detail::flag_setting(backend, shift_detail::kAutoZReport);
  job.header = std::move(found->header);

  auto closing = shift_detail::closing_job(std::move(job));
  auto stored = co_await backend.storage.run(std::move(closing));
  if (!stored) co_return std::unexpected(Error(std::move(stored.error())));

  if (print) co_await shift_detail::print_closing(backend, *stored, found->bso);
  co_return Result<void>{};
}

}  // namespace backend::not_fiscal
