/*
 * Implements every LocalKkt method the same way: each passes its kkt_device operation as a
 * template argument to forward, along with a copy of the device and its own arguments. forward is
 * a coroutine, so those copies live in its frame. It awaits the device operation, then lifted
 * turns the device's Result into std::expected with backend::Error, passing void results, plain
 * values and registrations through to_core. For a registration, to_core keeps the document and
 * rewraps its follow-up DeviceError as Error. CoreValue computes the value type that forward's Op
 * carries, so each method's declared return type must equal what to_core yields for its operation.
 */
#include "backend/kkt/local_kkt.hpp"

#include <type_traits>
#include <utility>

#include "kkt_device/ffd2/close_fiscal_storage.hpp"
#include "kkt_device/ffd2/correction.hpp"
#include "kkt_device/ffd2/receipt.hpp"
#include "kkt_device/ffd2/registration_report.hpp"
#include "kkt_device/ffd2/reregistration_report.hpp"
#include "kkt_device/ffd2/shift.hpp"
#include "kkt_device/ffd2/state_report.hpp"
#include "kkt_device/ffd4/close_fiscal_storage.hpp"
#include "kkt_device/ffd4/correction.hpp"
#include "kkt_device/ffd4/receipt.hpp"
#include "kkt_device/ffd4/registration_report.hpp"
#include "kkt_device/ffd4/shift.hpp"
#include "kkt_device/ffd4/state_report.hpp"
#include "kkt_device/registration_parameters.hpp"

namespace backend::kkt::local {

namespace forwarding {

// A device result's value as the core sees it: unchanged, except that a registration's
// follow-up error becomes the core's error.
template <class T>
T to_core(T&& value) {
  // The catch-all overload moves the device value out unchanged. T&& is a forwarding reference, so
  // this overload matches any type that the more specialized overload below does not take.
  return std::move(value);
}
// Partial ordering prefers this overload for a DocumentRegistration rvalue, because
// DocumentRegistration<Doc>&& is more specialized than T&&.
template <class Doc>
Registration<Doc> to_core(kkt_device::DocumentRegistration<Doc>&& registration) {
  // map keeps each document as it is and turns a DeviceError into Error, giving a
  // Registration<Doc> that carries the core's error type instead of the device's.
  return std::move(registration)
      .template map<Doc, Error>([](Doc&& document) { return std::move(document); },
                                [](kkt_device::DeviceError&& error) { return Error(std::move(error)); });
}

// Names the type to_core returns for T without calling it. forward uses it for its Op value type,
// so for example DocumentRegistration<Doc> becomes Registration<Doc> and a plain type stays
// itself.
template <class T>
struct CoreValue {
  using type = decltype(to_core(std::declval<T>()));
};
// void has no value that could be passed to to_core, so the core type is spelled out directly
// instead of being computed.
template <>
struct CoreValue<void> {
  using type = void;
};

// The device's result with a device error carried as the core's error (KktError).
template <class T>
std::expected<typename CoreValue<T>::type, Error> lifted(kkt_device::Result<T>&& result) {
  // A failed device result keeps only its error, converted into Error. The value branch below is
  // never reached for it.
  if (!result) return std::unexpected(Error(std::move(result.error())));
  // A void operation has nothing to convert, and an empty expected means success.
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    // Moves the value out of the result into to_core, which picks its overload by the value's
    // type.
    return to_core(std::move(*result));
  }
}

// The device result type of `Operation` called with `Args`.
template <auto Operation, class... Args>
using DeviceResult =
    typename std::invoke_result_t<decltype(Operation), const kkt_device::Device&, Args&...>::value_type::value_type;

// One operation as one coroutine frame: the device clone and the arguments are moved into the
// frame when the operation is handed out, so the caller may drop its LocalKkt (and its
// arguments) before awaiting it. An operation that takes an argument by reference (and may
// change it) gets the frame's copy.
template <auto Operation, class... Args>
Op<typename CoreValue<DeviceResult<Operation, Args...>>::type> forward(kkt_device::Device device, Args... args) {
  // Operations that accept rvalues get the frame's copies moved in. The check uses the same const
  // Device& and argument types as the call below, so it decides which of the two calls compiles.
  if constexpr (std::is_invocable_v<decltype(Operation), const kkt_device::Device&, Args&&...>) {
    co_return lifted(co_await Operation(device, std::move(args)...));
  } else {
    // Otherwise some parameter is a non-const reference. The frame's copies are passed as lvalues,
    // so any change the device makes lands in the frame's object. The caller's object is not
    // changed, because forward received a copy or a moved value when it was called.
    co_return lifted(co_await Operation(device, args...));
  }
}

}  // namespace forwarding

using forwarding::forward;
namespace dev = kkt_device;
namespace ffd2 = kkt_device::ffd2;
namespace ffd4 = kkt_device::ffd4;
namespace d2 = docs_parser::ffd2;
namespace d4 = docs_parser::ffd4;

// clang-format off
Op<kkt_commands::kkt::CommonInfo> LocalKkt::get_common_info() const { return forward<dev::get_common_info>(device_); }
// Each method passes device_ as an lvalue, so forward's by-value parameter copies it. The
// coroutine then keeps that copy in its frame, so the returned Op does not refer to this
// LocalKkt's members.
Op<dev::KktConnectionInfo> LocalKkt::get_connection_info() const { return forward<dev::get_connection_info>(device_); }
// info is moved into the call. forward deduces Args from the argument, so the frame holds its own
// KktConnectionInfo.
Op<dev::KktConnectionInfo> LocalKkt::set_connection_info(dev::KktConnectionInfo info) const { return forward<dev::set_connection_info>(device_, std::move(info)); }
Op<std::string> LocalKkt::get_date_time() const { return forward<dev::get_date_time>(device_); }
// Scalar arguments, such as unix_time and the document numbers and selectors below, are copied
// into the frame like every other argument.
Op<void> LocalKkt::set_date_time(std::uint32_t unix_time) const { return forward<dev::set_date_time>(device_, unix_time); }
Op<std::string> LocalKkt::get_firmware_version() const { return forward<dev::get_firmware_version>(device_); }
Op<bool> LocalKkt::has_inactive_secondary_firmware() const { return forward<dev::has_inactive_secondary_firmware>(device_); }
Op<void> LocalKkt::activate_secondary_firmware() const { return forward<dev::activate_secondary_firmware>(device_); }
Op<dev::KktCapabilities> LocalKkt::get_capabilities() const { return forward<dev::get_capabilities>(device_); }
Op<dev::KktInfo> LocalKkt::get_kkt_info() const { return forward<dev::get_kkt_info>(device_); }
Op<std::optional<dev::OfdAddress>> LocalKkt::read_ofd_address() const { return forward<dev::read_ofd_address>(device_); }
Op<void> LocalKkt::write_ofd_address(dev::OfdAddress address) const { return forward<dev::write_ofd_address>(device_, std::move(address)); }
Op<std::optional<dev::OfdAddress>> LocalKkt::read_ism_address() const { return forward<dev::read_ism_address>(device_); }
Op<void> LocalKkt::write_ism_address(dev::OfdAddress address) const { return forward<dev::write_ism_address>(device_, std::move(address)); }
Op<std::optional<dev::OfdAddress>> LocalKkt::read_marking_keys_address() const { return forward<dev::read_marking_keys_address>(device_); }
Op<void> LocalKkt::write_marking_keys_address(dev::OfdAddress address) const { return forward<dev::write_marking_keys_address>(device_, std::move(address)); }
Op<std::optional<std::string>> LocalKkt::read_bluetooth_password() const { return forward<dev::read_bluetooth_password>(device_); }
Op<void> LocalKkt::write_bluetooth_password(std::string pin) const { return forward<dev::write_bluetooth_password>(device_, std::move(pin)); }
Op<std::optional<dev::WiFiAccessPointParameters>> LocalKkt::read_wifi_access_point_parameters() const { return forward<dev::read_wifi_access_point_parameters>(device_); }
Op<void> LocalKkt::write_wifi_access_point_parameters(dev::WiFiAccessPointParameters parameters) const { return forward<dev::write_wifi_access_point_parameters>(device_, std::move(parameters)); }
Op<std::optional<kkt_config::ConnectionMedia>> LocalKkt::read_kkt_media() const { return forward<dev::read_kkt_media>(device_); }
// media is passed as an lvalue, so it is copied into forward's parameter rather than moved.
Op<void> LocalKkt::write_kkt_media(kkt_config::ConnectionMedia media) const { return forward<dev::write_kkt_media>(device_, media); }
Op<std::optional<transform::RegistrationData>> LocalKkt::read_registration_parameters() const { return forward<dev::read_registration_parameters>(device_); }
Op<void> LocalKkt::delete_last_fiscal_report() const { return forward<dev::delete_last_fiscal_report>(device_); }
Op<void> LocalKkt::update_last_fiscal_report_from_fiscal_storage() const { return forward<dev::update_last_fiscal_report_from_fiscal_storage>(device_); }
Op<void> LocalKkt::reset_fiscal_storage() const { return forward<dev::reset_fiscal_storage>(device_); }
Op<dev::FsStatus> LocalKkt::fs_get_status() const { return forward<dev::fs_get_status>(device_); }
Op<std::string> LocalKkt::fs_get_number() const { return forward<dev::fs_get_number>(device_); }
Op<dev::FsValidity> LocalKkt::fs_get_validity() const { return forward<dev::fs_get_validity>(device_); }
Op<std::optional<dev::FfdVersions>> LocalKkt::fs_get_ffd_version() const { return forward<dev::fs_get_ffd_version>(device_); }
Op<dev::ShiftState> LocalKkt::fs_get_shift_state() const { return forward<dev::fs_get_shift_state>(device_); }
Op<kkt_commands::ReadDocumentResult> LocalKkt::read_document(std::uint32_t number) const { return forward<dev::read_document>(device_, number); }
Op<std::optional<dev::ArchiveDocument>> LocalKkt::find_fiscal_document(std::uint32_t number) const { return forward<dev::find_fiscal_document>(device_, number); }
Op<std::optional<Bytes>> LocalKkt::read_archive_entry(std::uint32_t number) const { return forward<dev::read_archive_entry>(device_, number); }
Op<std::optional<Bytes>> LocalKkt::get_ofd_ticket(std::uint32_t number) const { return forward<dev::get_ofd_ticket>(device_, number); }
Op<kkt_commands::ReadDocumentResult> LocalKkt::read_fiscal_report(std::uint8_t registration) const { return forward<dev::read_fiscal_report>(device_, registration); }
Op<std::optional<Bytes>> LocalKkt::read_registration_report(std::uint8_t registration) const { return forward<dev::read_registration_report>(device_, registration); }
Op<dev::marking::NotificationExportState> LocalKkt::marking_notification_begin(std::uint8_t selector) const { return forward<dev::marking_notification_begin>(device_, selector); }
Op<std::optional<dev::marking::ExportNotification>> LocalKkt::marking_notification_read(std::uint8_t selector) const { return forward<dev::marking_notification_read>(device_, selector); }
Op<std::uint32_t> LocalKkt::marking_notification_to_confirm() const { return forward<dev::marking_notification_to_confirm>(device_); }
Op<void> LocalKkt::marking_notification_confirm(std::uint32_t number, std::uint16_t checksum) const { return forward<dev::marking_notification_confirm>(device_, number, checksum); }
Op<void> LocalKkt::open_cash_drawer() const { return forward<dev::open_cash_drawer>(device_); }
// templates_ is passed as an lvalue, so forward's deduced by-value parameter copies the registry
// into the frame. The document and settings are moved.
Op<void> LocalKkt::print_document(d2::Document document, printer::PrintFormSettings settings) const { return forward<dev::print_document>(device_, templates_, std::move(document), std::move(settings)); }
Op<void> LocalKkt::print_document4(d4::Document document, printer::PrintFormSettings settings) const { return forward<dev::print_document4>(device_, templates_, std::move(document), std::move(settings)); }
// name, data, options and settings are all moved into the frame. options reaches the device still
// as an optional.
Op<void> LocalKkt::print_template(std::string name, nlohmann::json data, std::optional<dev::PrintOptions> options, printer::PrintFormSettings settings) const { return forward<dev::print_template>(device_, templates_, std::move(name), std::move(data), std::move(options), std::move(settings)); }
Op<void> LocalKkt::print_slip(std::string text) const { return forward<dev::print_slip>(device_, std::move(text)); }

// The unnamed bool is the print flag. The registration reports forward only the report, so the
// flag has no effect here.
Op<Ffd2Registration> LocalKkt::ffd2_registration_report(d2::FiscalReport report, bool) const { return forward<ffd2::registration_report>(device_, std::move(report)); }
Op<Ffd2Registration> LocalKkt::ffd2_reregistration_report(d2::FiscalReportCorrection report, bool) const { return forward<ffd2::reregistration_report>(device_, std::move(report)); }
// The shift, state report, receipt and correction operations pass print on to the device
// operation.
Op<Ffd2Registration> LocalKkt::ffd2_open_shift(d2::OpenShift report, bool print) const { return forward<ffd2::open_shift>(device_, std::move(report), print); }
Op<Ffd2Registration> LocalKkt::ffd2_current_state_report(d2::CurrentStateReport report, bool print) const { return forward<ffd2::current_state_report>(device_, std::move(report), print); }
Op<Ffd2Registration> LocalKkt::ffd2_make_receipt(d2::Receipt receipt, bool print) const { return forward<ffd2::make_receipt>(device_, std::move(receipt), print); }
// If the device operation takes the correction by reference, forward's lvalue branch hands it the
// frame's copy. This method's parameter has already been moved into forward, so the outcome is
// read from the returned registration.
Op<Ffd2Registration> LocalKkt::ffd2_make_correction_receipt(d2::ReceiptCorrection correction, bool print) const { return forward<ffd2::make_correction_receipt>(device_, std::move(correction), print); }
Op<Ffd2Registration> LocalKkt::ffd2_close_shift(d2::CloseShift report, bool print) const { return forward<ffd2::close_shift>(device_, std::move(report), print); }
// Closing the drive also drops the flag and forwards only the report.
Op<Ffd2Registration> LocalKkt::ffd2_close_fiscal_storage(d2::CloseArchive report, bool) const { return forward<ffd2::close_fiscal_storage>(device_, std::move(report)); }
// The ffd4 methods mirror ffd2 with the same flag handling, and to_core maps their registrations
// into Ffd4Registration the same way.
Op<Ffd4Registration> LocalKkt::ffd4_registration_report(d4::FiscalReport report, bool) const { return forward<ffd4::registration_report>(device_, std::move(report)); }
Op<Ffd4Registration> LocalKkt::ffd4_reregistration_report(d4::FiscalReportCorrection report, bool) const { return forward<ffd4::reregistration_report>(device_, std::move(report)); }
Op<Ffd4Registration> LocalKkt::ffd4_open_shift(d4::OpenShift report, bool print) const { return forward<ffd4::open_shift>(device_, std::move(report), print); }
Op<Ffd4Registration> LocalKkt::ffd4_current_state_report(d4::CurrentStateReport report, bool print) const { return forward<ffd4::current_state_report>(device_, std::move(report), print); }
Op<Ffd4Registration> LocalKkt::ffd4_make_receipt(d4::Receipt receipt, bool print) const { return forward<ffd4::make_receipt>(device_, std::move(receipt), print); }
// The itemwise variants also move the marking requisites and item entries into the frame, after
// the receipt and before the flag, in the order the ffd4 operation takes them.
Op<Ffd4Registration> LocalKkt::ffd4_make_receipt_itemwise(d4::Receipt receipt, ffd4::ReceiptMarkingRequisites requisites, ffd4::ItemMarkingEntries entries, bool print) const { return forward<ffd4::make_receipt_itemwise>(device_, std::move(receipt), std::move(requisites), std::move(entries), print); }
Op<Ffd4Registration> LocalKkt::ffd4_make_correction_receipt(d4::ReceiptCorrection correction, bool print) const { return forward<ffd4::make_correction_receipt>(device_, std::move(correction), print); }
Op<Ffd4Registration> LocalKkt::ffd4_make_correction_receipt_itemwise(d4::ReceiptCorrection correction, ffd4::ReceiptMarkingRequisites requisites, ffd4::ItemMarkingEntries entries, bool print) const { return forward<ffd4::make_correction_receipt_itemwise>(device_, std::move(correction), std::move(requisites), std::move(entries), print); }
Op<Ffd4Registration> LocalKkt::ffd4_close_shift(d4::CloseShift report, bool print) const { return forward<ffd4::close_shift>(device_, std::move(report), print); }
Op<Ffd4Registration> LocalKkt::ffd4_close_fiscal_storage(d4::CloseArchive report, bool) const { return forward<ffd4::close_fiscal_storage>(device_, std::move(report)); }
// clang-format on

}  // namespace backend::kkt::local
