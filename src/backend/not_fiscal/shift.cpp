// The cash around a fiscal shift: the balance recorded after the opening, and the shift's end
// before the register closes it (the balance recorded, the cash above the kept amount taken out
// of the drawer, the Z report with the shift's counters), stored in one transaction.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>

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

storage::DbResult<ShiftClosingDocuments> store_steps(storage::Connection& conn, const ShiftClosingJob& job) {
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
