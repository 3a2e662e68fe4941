/*
 * Builds and registers an FFD 1.2 report on the current state inside one device run. It reads the
 * drive's status and the register's registration, fixes the format version and the offline flag,
 * and collects the print and additional-field checks together with the state check. A request that
 * passes is handed to register_document as a transfer and a completion step; a failing one returns
 * before any transfer is built. The request is captured by reference, and the completion lambda
 * reads the same object after the document is read back.
 */
#include "kkt_device/ffd4/state_report.hpp"

#include "kkt_commands/fs/fs_docs.hpp"
#include "kkt_device/report_checks.hpp"
#include "transform/ffd12_writer.hpp"

namespace kkt_device::ffd4 {

namespace {

using docs_parser::ffd4::Document;

}  // namespace

boost::asio::awaitable<Result<Ffd4Registration>> current_state_report(const Device& device,
                                                                      docs_parser::ffd4::CurrentStateReport request,
                                                                      bool print) {
  co_return co_await register_document<Document>(
      device, [&](kkt_session::OpenSession& link) -> Result<PreparedDocument<Document>> {
        auto status = read_fs_status(link);
        if (!status) return std::unexpected(std::move(status.error()));
        auto registration = read_registration(link);
        if (!registration) return std::unexpected(std::move(registration.error()));

        // offlineMode is cleared first so the caller's value never passes through. It comes back
        // only as true for an offline registration; otherwise it stays absent, never false.
        request.documentFormatVersion = kFfd12;
        request.offlineMode.reset();
        if (report_checks::offline_mode(*registration)) request.offlineMode = true;

        validation::Messages messages;
        report_checks::check_print_requisites(messages, print, request.user, request.retailAddress,
                                              request.retailPlace);
        report_checks::check_additional(messages, report_checks::name::kStateReportProperty,
                                        request.additionalProperty, report_checks::name::kStateReportData,
                                        request.additionalData);
        // kNone puts no demand on the shift, so the report is accepted with the shift open or
        // closed, provided the drive's state passes check_document.
        if (auto checked = check_document(std::move(messages), *status, shift_rule::kNone); !checked) {
          return std::unexpected(std::move(checked.error()));
        }
        return PreparedDocument<Document>{
            .transfer = transfer_with(&kkt_commands::fs::fs_docs::send_state_report,
                                      transform::write_state_report_ffd12(request)),
            .complete =
                [&](Document& document) {
                  // Settlement requisites are filled in only if the document read back parsed as a
                  // current state report; any other alternative is left untouched.
                  if (auto* report = std::get_if<docs_parser::ffd4::CurrentStateReport>(&document)) {
                    report_checks::fill_settlement_requisites(*report, request);
                  }
                },
            .after_registration = {}};
      });
}

}  // namespace kkt_device::ffd4
