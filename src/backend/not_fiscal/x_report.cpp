// The X report: the counters of the open shift, counted from the stored documents, stored as a
// document of its own and printed on request. The register's own X report is not used.

#include <utility>

#include "backend/not_fiscal/operations.hpp"
#include "backend/not_fiscal/report_print.hpp"
#include "backend/print/print.hpp"
#include "printer/options.hpp"

namespace backend::not_fiscal {

namespace report_print {

kkt_device::PrintOptions report_options(bool bso) {
  kkt_device::PrintOptions options;
  const auto made = printer::make_options(bso, true);
  for (const auto& [key, value] : made.items()) options.emplace(key, value);
  return options;
}

Result<nlohmann::json> report_context(const ReportBody& report) {
  auto doc = nlohmann::json::object();
  report.header.write_fields(doc);
  if (report.fiscal_sum_report) {
    if (!docs_parser::ffd2::FiscalDriveSumReport::to_value(doc, report.fiscal_sum_report)) {
      return std::unexpected(Error::business(kCannotSerialize));
    }
  }
  if (report.not_fiscal_sum_report) {
    if (!docs_parser::NotFiscalSumReport::to_value(doc, report.not_fiscal_sum_report)) {
      return std::unexpected(Error::business(kCannotSerialize));
    }
  }
  return doc;
}

}  // namespace report_print

namespace x_report_detail {

// Read outside any transaction: documents stored later are not in this report.
auto counters_job(SessionIds ids, std::uint32_t shift_number) {
  return [ids, shift_number](storage::Connection& conn) {
    return load_shift_counters(conn, ids.cashbox_id, ids.fiscal_drive_id, shift_number);
  };
}

}  // namespace x_report_detail

boost::asio::awaitable<Result<Stored<XReport>>> print_x_report(Backend backend, bool print) {
  auto ids = session_ids(backend);
  if (!ids) co_return std::unexpected(std::move(ids.error()));
  auto found = co_await find_operator(backend, *ids);
  if (!found) co_return std::unexpected(std::move(found.error()));
  // The register reports no shift number while its shift is closed.
  if (!found->header.shift_number) co_return std::unexpected(Error::business(report_print::kShiftMustBeOpen));

  XReport report;
  report.header = std::move(found->header);
  report.header.code = kXReportCode;

  auto job = x_report_detail::counters_job(*ids, *report.header.shift_number);
  auto counters = co_await backend.storage.run(std::move(job));
  if (!counters) co_return std::unexpected(Error(std::move(counters.error())));
  report.fiscal_sum_report = std::move(counters->fiscal);
  report.not_fiscal_sum_report = std::move(counters->not_fiscal);

  NotFiscalDocument whole{report};
  if (auto saved = co_await save_document(backend, std::move(whole)); !saved) {
    co_return std::unexpected(std::move(saved.error()));
  }

  PrintOutcome printed;
  if (print) {
    auto doc = report_print::report_context(report);
    if (!doc) {
      printed = std::unexpected(std::move(doc.error()));
    } else {
      printed = co_await print::print_text(backend, "xReport.ptl", std::move(*doc),
                                           report_print::report_options(found->bso));
    }
  }
  co_return Stored<XReport>{std::move(report), std::move(printed)};
}

}  // namespace backend::not_fiscal
