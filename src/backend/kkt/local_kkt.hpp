#pragma once
// LocalKkt: the register as the service's core sees it. It holds a clone of the register device
// and the print template set, and offers every register operation as a method that forwards to
// the kkt_device operation of the same name (document operations: kkt_device::ffd2::* and
// ffd4::* under the name after their prefix). Each method returns the operation as one coroutine
// frame (its one allocation), to be awaited or dropped; a kkt_device::DeviceError arrives as
// backend::Error (KktError), success passes unchanged.
//
// The frame owns a device clone and every argument, so the caller may drop its LocalKkt and its
// arguments before awaiting. Dropping the operation cancels it as the device describes: the lock
// is never left held, an open port is closed.
//
// Callers that need the DeviceError itself (1C interfaces, operator exchange, marking, firmware
// update) use device() directly.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "backend/error.hpp"
#include "docs_parser/ffd2/document.hpp"
#include "docs_parser/ffd4/document.hpp"
#include "kkt_commands/fiscal_document.hpp"
#include "kkt_commands/registration.hpp"
#include "kkt_config/connection_media.hpp"
#include "kkt_device/archive.hpp"
#include "kkt_device/common_info.hpp"
#include "kkt_device/connection.hpp"
#include "kkt_device/device.hpp"
#include "kkt_device/ffd4/receipt_itemwise.hpp"
#include "kkt_device/fs_state.hpp"
#include "kkt_device/info.hpp"
#include "kkt_device/marking.hpp"
#include "kkt_device/parameters.hpp"
#include "kkt_device/printing.hpp"
#include "printer/print_form_settings.hpp"
#include "transform/registration_data.hpp"

namespace backend::kkt::local {

// One register operation as the core awaits it.
template <class T>
using Op = boost::asio::awaitable<std::expected<T, Error>>;

// A registered document: its number, the read-back document when there was one, and the first
// failure after the drive accepted it (as a backend::Error, KktError).
template <class Doc>
using Registration = kkt_commands::Registration<Doc, Error>;
using Ffd2Registration = Registration<docs_parser::ffd2::Document>;
using Ffd4Registration = Registration<docs_parser::ffd4::Document>;

using Bytes = std::vector<std::uint8_t>;

class LocalKkt {
 public:
  LocalKkt(kkt_device::Device device, kkt_device::TemplateRegistry templates)
      : device_(std::move(device)), templates_(std::move(templates)) {}

  // The device clone, for callers that need its own error type.
  const kkt_device::Device& device() const { return device_; }
  // The print templates the print operations render from.
  const kkt_device::TemplateRegistry& templates() const { return templates_; }

  // The register operations. Each does what the kkt_device operation of its name does.
  // clang-format off
  Op<kkt_commands::kkt::CommonInfo> get_common_info() const;
  // The configuration's connection report; works without a session (connectionStatus false).
  Op<kkt_device::KktConnectionInfo> get_connection_info() const;
  // Stores new connection settings and rebuilds the session; the report after the change.
  Op<kkt_device::KktConnectionInfo> set_connection_info(kkt_device::KktConnectionInfo info) const;
  Op<std::string> get_date_time() const;
  Op<void> set_date_time(std::uint32_t unix_time) const;
  Op<std::string> get_firmware_version() const;
  Op<bool> has_inactive_secondary_firmware() const;
  Op<void> activate_secondary_firmware() const;
  Op<kkt_device::KktCapabilities> get_capabilities() const;
  Op<kkt_device::KktInfo> get_kkt_info() const;
  Op<std::optional<kkt_device::OfdAddress>> read_ofd_address() const;
  Op<void> write_ofd_address(kkt_device::OfdAddress address) const;
  Op<std::optional<kkt_device::OfdAddress>> read_ism_address() const;
  Op<void> write_ism_address(kkt_device::OfdAddress address) const;
  Op<std::optional<kkt_device::OfdAddress>> read_marking_keys_address() const;
  Op<void> write_marking_keys_address(kkt_device::OfdAddress address) const;
  Op<std::optional<std::string>> read_bluetooth_password() const;
  Op<void> write_bluetooth_password(std::string pin) const;
  Op<std::optional<kkt_device::WiFiAccessPointParameters>> read_wifi_access_point_parameters() const;
  Op<void> write_wifi_access_point_parameters(kkt_device::WiFiAccessPointParameters parameters) const;
  Op<std::optional<kkt_config::ConnectionMedia>> read_kkt_media() const;
  Op<void> write_kkt_media(kkt_config::ConnectionMedia media) const;
  Op<std::optional<transform::RegistrationData>> read_registration_parameters() const;
  Op<void> delete_last_fiscal_report() const;
  Op<void> update_last_fiscal_report_from_fiscal_storage() const;
  Op<void> reset_fiscal_storage() const;
  Op<kkt_device::FsStatus> fs_get_status() const;
  Op<std::string> fs_get_number() const;
  Op<kkt_device::FsValidity> fs_get_validity() const;
  Op<std::optional<kkt_device::FfdVersions>> fs_get_ffd_version() const;
  Op<kkt_device::ShiftState> fs_get_shift_state() const;
  Op<kkt_commands::ReadDocumentResult> read_document(std::uint32_t number) const;
  Op<std::optional<kkt_device::ArchiveDocument>> find_fiscal_document(std::uint32_t number) const;
  Op<std::optional<Bytes>> read_archive_entry(std::uint32_t number) const;
  Op<std::optional<Bytes>> get_ofd_ticket(std::uint32_t number) const;
  Op<kkt_commands::ReadDocumentResult> read_fiscal_report(std::uint8_t registration) const;
  Op<std::optional<Bytes>> read_registration_report(std::uint8_t registration) const;
  Op<kkt_device::marking::NotificationExportState> marking_notification_begin(std::uint8_t selector) const;
  Op<std::optional<kkt_device::marking::ExportNotification>> marking_notification_read(std::uint8_t selector) const;
  Op<std::uint32_t> marking_notification_to_confirm() const;
  Op<void> marking_notification_confirm(std::uint32_t number, std::uint16_t checksum) const;
  Op<void> open_cash_drawer() const;
  Op<void> print_document(docs_parser::ffd2::Document document, printer::PrintFormSettings settings) const;
  Op<void> print_document4(docs_parser::ffd4::Document document, printer::PrintFormSettings settings) const;
  Op<void> print_template(std::string name, nlohmann::json data, std::optional<kkt_device::PrintOptions> options,
                          printer::PrintFormSettings settings) const;
  Op<void> print_slip(std::string text) const;

  // The document operations share one shape: the document and the print flag. The registration
  // reports and the closing of the drive print nothing and ignore the flag. Where the device
  // completes the request in place (correction receipts, closing of the drive) it completes the
  // frame's copy; the caller reads the registered document from the registration.
  Op<Ffd2Registration> ffd2_registration_report(docs_parser::ffd2::FiscalReport report, bool print) const;
  Op<Ffd2Registration> ffd2_reregistration_report(docs_parser::ffd2::FiscalReportCorrection report, bool print) const;
  Op<Ffd2Registration> ffd2_open_shift(docs_parser::ffd2::OpenShift report, bool print) const;
  Op<Ffd2Registration> ffd2_current_state_report(docs_parser::ffd2::CurrentStateReport report, bool print) const;
  Op<Ffd2Registration> ffd2_make_receipt(docs_parser::ffd2::Receipt receipt, bool print) const;
  Op<Ffd2Registration> ffd2_make_correction_receipt(docs_parser::ffd2::ReceiptCorrection correction, bool print) const;
  Op<Ffd2Registration> ffd2_close_shift(docs_parser::ffd2::CloseShift report, bool print) const;
  Op<Ffd2Registration> ffd2_close_fiscal_storage(docs_parser::ffd2::CloseArchive report, bool print) const;
  Op<Ffd4Registration> ffd4_registration_report(docs_parser::ffd4::FiscalReport report, bool print) const;
  Op<Ffd4Registration> ffd4_reregistration_report(docs_parser::ffd4::FiscalReportCorrection report, bool print) const;
  Op<Ffd4Registration> ffd4_open_shift(docs_parser::ffd4::OpenShift report, bool print) const;
  Op<Ffd4Registration> ffd4_current_state_report(docs_parser::ffd4::CurrentStateReport report, bool print) const;
  Op<Ffd4Registration> ffd4_make_receipt(docs_parser::ffd4::Receipt receipt, bool print) const;
  Op<Ffd4Registration> ffd4_make_receipt_itemwise(docs_parser::ffd4::Receipt receipt,
                                                  kkt_device::ffd4::ReceiptMarkingRequisites requisites,
                                                  kkt_device::ffd4::ItemMarkingEntries entries, bool print) const;
  Op<Ffd4Registration> ffd4_make_correction_receipt(docs_parser::ffd4::ReceiptCorrection correction, bool print) const;
  Op<Ffd4Registration> ffd4_make_correction_receipt_itemwise(docs_parser::ffd4::ReceiptCorrection correction,
                                                             kkt_device::ffd4::ReceiptMarkingRequisites requisites,
                                                             kkt_device::ffd4::ItemMarkingEntries entries,
                                                             bool print) const;
  Op<Ffd4Registration> ffd4_close_shift(docs_parser::ffd4::CloseShift report, bool print) const;
  Op<Ffd4Registration> ffd4_close_fiscal_storage(docs_parser::ffd4::CloseArchive report, bool print) const;
  // clang-format on

 private:
  kkt_device::Device device_;
  kkt_device::TemplateRegistry templates_;
};

}  // namespace backend::kkt::local
