/*
 * Carries out the fiscal drive reads and the drive reset declared in the header. Each public
 * operation hands a lambda to Device::run, which calls one command of the fs service or shift
 * command set on the open session. The command's answer, or its KktCommandError wrapped in a
 * DeviceError, comes back as the operation's Result. lift and lift_as do the wrapping, and lift_as
 * also converts the answer with one of the to_* functions. Of the texts, only the drive's number
 * is trimmed on the way.
 */
#include "kkt_device/fs_state.hpp"

#include <type_traits>
#include <utility>

#include "docs_parser/json_write.hpp"

namespace kkt_device {

namespace service = kkt_commands::fs::service;
namespace shift = kkt_commands::fs::shift;

namespace {

// A command's answer lifted into the device error and converted to the device's record.
template <class T, class F>
auto lift_as(std::expected<T, kkt_commands::KktCommandError>&& answer, F convert)
    -> Result<std::invoke_result_t<F&, T&>> {
  // A failed command skips the converter, and its error alone becomes the operation's error.
  if (!answer) return std::unexpected(DeviceError(std::move(answer.error())));
  // The converter receives the answer as an lvalue, which is why the result type is computed for
  // F& and T&.
  return convert(*answer);
}

}  // namespace

void FsStatus::serialize(std::string& out) const {
  docs_parser::json_write::write_record<FsStatusSchema>(out, *this);
}

void FsValidity::serialize(std::string& out) const {
  docs_parser::json_write::write_record<FsValiditySchema>(out, *this);
}

std::string_view shift_state_text(ShiftState state) {
  switch (state) {
    case ShiftState::Closed: return "closed";
    case ShiftState::Opened: return "opened";
    case ShiftState::Expired: return "expired";
  }
  // Reached only for a value outside the three enumerators, such as one cast from an integer; such
  // a value reads as closed.
  return "closed";
}

std::string trim_drive_text(std::string_view text) {
  // The length 7 is given because the literal holds a NUL: built from the pointer alone, the view
  // would end before it and NUL padding would stay. Tabs, CR, LF, VT and FF are cut too, besides
  // spaces and NULs.
  constexpr std::string_view kPadding{" \t\r\n\v\f\0", 7};
  const auto first = text.find_first_not_of(kPadding);
  // Empty or all-padding text gives an empty string. Example: the bytes ' ', '1', '2', 0 give
  // first 1 and last 2, so two characters are kept: "12".
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(kPadding) - first + 1));
}

FsStatus to_fs_status(const service::FsStatus& s) {
  // Positional aggregate initialization, so the order must follow FsStatus's members; the life
  // phase lands in state.
  return FsStatus{s.life_phase,    s.current_document,        s.current_document_has_data, s.shift_is_opened,
                  s.warning_flags, s.last_document_date_time, trim_drive_text(s.fs_number), s.last_document_number};
}

FsValidity to_fs_validity(const service::FsValidity& v) {
  return FsValidity{v.valid_until, v.registrations_left, v.registrations_made};
}

ShiftParameters to_shift_parameters(const shift::ShiftParams& p) {
  return ShiftParameters{p.is_opened, p.shift_number, p.receipt_number};
}

boost::asio::awaitable<Result<FsStatus>> fs_get_status(const Device& device) {
  co_return co_await device.run([](kkt_session::OpenSession& link) -> Result<FsStatus> {
    return lift_as(service::get_fs_status(link), to_fs_status);
  });
}

boost::asio::awaitable<Result<std::string>> fs_get_number(const Device& device) {
  co_return co_await device.run(
      [](kkt_session::OpenSession& link) -> Result<std::string> {
        // The whole answer is trimmed, so an empty answer succeeds with "".
        return lift_as(service::get_fs_number(link), [](const std::string& number) { return trim_drive_text(number); });
      });
}

boost::asio::awaitable<Result<FsValidity>> fs_get_validity(const Device& device) {
  co_return co_await device.run([](kkt_session::OpenSession& link) -> Result<FsValidity> {
    return lift_as(service::get_fs_validity(link), to_fs_validity);
  });
}

boost::asio::awaitable<Result<std::optional<FfdVersions>>> fs_get_ffd_version(const Device& device) {
  co_return co_await device.run([](kkt_session::OpenSession& link) -> Result<std::optional<FfdVersions>> {
    return lift(service::get_ffd_versions(link));
  });
}

boost::asio::awaitable<Result<ShiftParameters>> fs_get_shift_parameters(const Device& device) {
  co_return co_await device.run([](kkt_session::OpenSession& link) -> Result<ShiftParameters> {
    return lift_as(shift::get_shift_state(link), to_shift_parameters);
  });
}

boost::asio::awaitable<Result<ShiftState>> fs_get_shift_state(const Device& device) {
  co_return co_await device.run(
      [](kkt_session::OpenSession& link) -> Result<ShiftState> { return lift(shift::check_shift_expired(link)); });
}

boost::asio::awaitable<Result<void>> reset_fiscal_storage(const Device& device) {
  co_return co_await device.run(
      [](kkt_session::OpenSession& link) -> Result<void> { return lift(service::reset_fiscal_storage(link)); });
}

}  // namespace kkt_device
