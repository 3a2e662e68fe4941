/*
 * Coroutine functions for fiscal archive reads on a device. Each function passes one closure to
 * Device::run, which hands it the open session; the closure calls one archive or storage command
 * and converts its result with lift. update_last_fiscal_report_from_fiscal_storage chains three
 * steps inside a single closure on the same session: it reads the storage's registration count,
 * reads the latest registration's report, and writes that report's registration data back to the
 * register using the report's format version.
 */
#include "kkt_device/archive.hpp"

#include <utility>
#include <variant>

#include "kkt_commands/fs/fs_archive.hpp"
#include "kkt_commands/fs/service.hpp"
#include "kkt_commands/kkt/read_document.hpp"
#include "kkt_device/ffd2/registration_parameters.hpp"
#include "kkt_device/ffd4/registration_report.hpp"

namespace kkt_device {

namespace archive = kkt_commands::fs::fs_archive;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Registration reports stand first in both document variants: FiscalReport, then
// FiscalReportCorrection.
bool is_registration_report(const kkt_commands::FiscalDocument& document) {
  // The outer visit reaches the document of whichever format is held and tests that document's own
  // alternative index. Reordering the alternatives would change what this check matches.
  return std::visit([](const auto& d) { return d.index() <= 1; }, document);
}

// One write of parameter 0xF100 with the registration data of `report`, by the report's
// format version.
Result<void> write_registration_parameters(kkt_session::OpenSession& link,
                                           const kkt_commands::FiscalDocument& report) {
  // Any document that is not the ffd2 kind is taken as the ffd4 kind.
  if (const auto* ffd105 = std::get_if<docs_parser::ffd2::Document>(&report)) {
    return ffd2::write_registration_parameters(link, *ffd105);
  }
  return ffd4::write_registration_parameters(link, std::get<docs_parser::ffd4::Document>(report));
}

}  // namespace

boost::asio::awaitable<Result<kkt_commands::ReadDocumentResult>> read_document(const Device& device,
                                                                               std::uint32_t number) {
  // The number is captured by value because the closure runs later, inside run, with the session
  // run provides.
  co_return co_await device.run([number](kkt_session::OpenSession& link) -> Result<kkt_commands::ReadDocumentResult> {
    return lift(kkt_commands::kkt::command_0x50(link, number));
  });
}

boost::asio::awaitable<Result<std::optional<ArchiveDocument>>> find_fiscal_document(const Device& device,
                                                                                    std::uint32_t number) {
  co_return co_await device.run([number](kkt_session::OpenSession& link) -> Result<std::optional<ArchiveDocument>> {
    return lift(archive::find_document(link, number));
  });
}

boost::asio::awaitable<Result<std::optional<Bytes>>> read_archive_entry(const Device& device, std::uint32_t number) {
  co_return co_await device.run([number](kkt_session::OpenSession& link) -> Result<std::optional<Bytes>> {
    return lift(archive::command_0x50(link, number));
  });
}

boost::asio::awaitable<Result<std::optional<Bytes>>> get_ofd_ticket(const Device& device, std::uint32_t number) {
  co_return co_await device.run([number](kkt_session::OpenSession& link) -> Result<std::optional<Bytes>> {
    return lift(archive::get_ofd_receipt(link, number));
  });
}

boost::asio::awaitable<Result<kkt_commands::ReadDocumentResult>> read_fiscal_report(const Device& device,
                                                                                    std::uint8_t registration) {
  co_return co_await device.run(
      [registration](kkt_session::OpenSession& link) -> Result<kkt_commands::ReadDocumentResult> {
        return lift(archive::read_fiscal_report(link, registration));
      });
}

boost::asio::awaitable<Result<std::optional<Bytes>>> read_registration_report(const Device& device,
                                                                              std::uint8_t registration) {
  co_return co_await device.run([registration](kkt_session::OpenSession& link) -> Result<std::optional<Bytes>> {
    return lift(archive::get_fiscalization_param(link, registration));
  });
}

boost::asio::awaitable<Result<void>> update_last_fiscal_report_from_fiscal_storage(const Device& device) {
  co_return co_await device.run([](kkt_session::OpenSession& link) -> Result<void> {
    auto validity = lift(kkt_commands::fs::service::get_fs_validity(link));
    if (!validity) return std::unexpected(std::move(validity.error()));
    // A storage with no registrations has no report to copy, so the call succeeds without writing
    // anything.
    if (validity->registrations_made == 0) return {};

    // The registration count is used as the number of the latest registration when reading its
    // report.
    auto report = lift(archive::read_fiscal_report(link, validity->registrations_made));
    if (!report) return std::unexpected(std::move(report.error()));
    // A missing report, or a document that is not a registration report, ends with success and
    // leaves the register's stored record unchanged.
    if (!*report || !is_registration_report(**report)) return {};
    // One write replaces the whole value: the register never holds an empty record meanwhile,
    // and a refused write leaves the former record in place and is reported.
    return write_registration_parameters(link, **report);
  });
}

boost::asio::awaitable<Result<bool>> is_autonomous_mode(const Device& device) {
  // The offline-mode flag read from the archive is returned as the bool result.
  co_return co_await device.run(
      [](kkt_session::OpenSession& link) -> Result<bool> { return lift(archive::read_offline_mode(link)); });
}

}  // namespace kkt_device
