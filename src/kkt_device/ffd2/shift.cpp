/*
 * Registers the FFD 1.05 shift opening and closing through register_document. Each operation hands
 * it a callback that runs on the open session. The callback reads what it needs from the register,
 * sets the format fields and collects the request checks, which check_document weighs together
 * with the drive status under the operation's shift rule. It then returns the transfer (the send
 * function with the encoded request) and a completion step for the read-back report. The opening
 * alone reads the register's identification first, and its version goes into the report. Neither
 * operation has an after-registration step.
 */
#include "kkt_device/ffd2/shift.hpp"

#include "kkt_commands/fs/fs_docs.hpp"
#include "kkt_commands/kkt/register.hpp"
#include "kkt_device/report_checks.hpp"
#include "transform/ffd105_writer.hpp"

namespace kkt_device::ffd2 {

namespace {

using docs_parser::ffd2::Document;

}  // namespace

boost::asio::awaitable<Result<Ffd2Registration>> open_shift(const Device& device,
                                                            docs_parser::ffd2::OpenShift request, bool print) {
  co_return co_await register_document<Document>(
      device, [&](kkt_session::OpenSession& link) -> Result<PreparedDocument<Document>> {
        // If the identification fails, the call stops before the status read; the wrong-length
        // test shows only this command was sent.
        auto info = lift(kkt_commands::kkt::get_kkt_info(link));
        if (!info) return std::unexpected(std::move(info.error()));
        auto status = read_fs_status(link);
        if (!status) return std::unexpected(std::move(status.error()));
        auto registration = read_registration(link);
        if (!registration) return std::unexpected(std::move(registration.error()));

        // Overwrites whatever the caller sent: the test request's 9 and 3 come back as 2, and its
        // kktVersion as the register's "3.5.30".
        request.documentFormatVersion = kFfd105;
        request.documentKktVersion = kFfd105;
        request.kktVersion = info->version;

        // The data checks are handed to check_document together with the drive status. A faulty
        // request is refused for its data even on a drive whose state would also be refused.
        validation::Messages messages;
        report_checks::check_print_requisites(messages, print, request.user, request.retailAddress,
                                              request.retailPlace);
        report_checks::check_cashier(messages, *registration, request.operator_, request.operatorInn);
        if (auto checked = check_document(std::move(messages), *status, shift_rule::kOpenShift); !checked) {
          return std::unexpected(std::move(checked.error()));
        }
        return PreparedDocument<Document>{
            .transfer = transfer_with(&kkt_commands::fs::fs_docs::send_open_shift,
                                      transform::write_open_shift_ffd105(request)),
            .complete =
                [&](Document& document) {
                  // The read-back may parse as another document type (a drive working in FFD 1.2,
                  // for example); then nothing is filled in and the report is returned as it is.
                  if (auto* report = std::get_if<docs_parser::ffd2::OpenShift>(&document)) {
                    report_checks::fill_settlement_requisites(*report, request);
                  }
                },
            .after_registration = {}};
      });
}

boost::asio::awaitable<Result<Ffd2Registration>> close_shift(const Device& device,
                                                             docs_parser::ffd2::CloseShift request, bool print) {
  co_return co_await register_document<Document>(
      device, [&](kkt_session::OpenSession& link) -> Result<PreparedDocument<Document>> {
        // The closing skips the identification, so its command order begins with the status read.
        auto status = read_fs_status(link);
        if (!status) return std::unexpected(std::move(status.error()));
        auto registration = read_registration(link);
        if (!registration) return std::unexpected(std::move(registration.error()));

        // Only the format version is set: the closing request carries no register version fields.
        request.documentFormatVersion = kFfd105;

        validation::Messages messages;
        report_checks::check_print_requisites(messages, print, request.user, request.retailAddress,
                                              request.retailPlace);
        report_checks::check_cashier(messages, *registration, request.operator_, request.operatorInn);
        if (auto checked = check_document(std::move(messages), *status, shift_rule::kCloseShift); !checked) {
          return std::unexpected(std::move(checked.error()));
        }
        return PreparedDocument<Document>{
            .transfer = transfer_with(&kkt_commands::fs::fs_docs::send_close_shift,
                                      transform::write_close_shift_ffd105(request)),
            .complete =
                [&](Document& document) {
                  if (auto* report = std::get_if<docs_parser::ffd2::CloseShift>(&document)) {
                    report_checks::fill_settlement_requisites(*report, request);
                  }
                },
            .after_registration = {}};
      });
}

}  // namespace kkt_device::ffd2
