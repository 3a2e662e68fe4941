/*
 * Reads the drive's status and stops there in the archive phase. Otherwise it reads the exchange
 * status when asked, then the shift parameters and the shift-expiry check. Any failure returns
 * that read's error unchanged. The device overload runs the session overload inside device.run.
 */
#include "kkt_device/status_reads.hpp"

#include <utility>

#include "kkt_commands/fs/shift.hpp"

namespace kkt_device {

Result<StatusReads> read_current_status(kkt_session::OpenSession& session, ExchangeRead exchange) {
  namespace shift = kkt_commands::fs::shift;
  auto status = lift(kkt_commands::fs::service::get_fs_status(session));
  if (!status) return std::unexpected(std::move(status.error()));
  StatusReads reads;
  reads.status = to_fs_status(*status);
  // In the archive phase both optionals stay empty and nothing more is sent.
  if (reads.archive()) return reads;

  if (exchange == ExchangeRead::before_shift) {
    auto waiting = ofd::read_exchange_status(session);
    if (!waiting) return std::unexpected(std::move(waiting.error()));
    reads.exchange = *waiting;
  }
  auto parameters = lift(shift::get_shift_state(session));
  if (!parameters) return std::unexpected(std::move(parameters.error()));
  auto state = lift(shift::check_shift_expired(session));
  if (!state) return std::unexpected(std::move(state.error()));
  reads.shift = StatusReads::Shift{to_shift_parameters(*parameters), *state};
  return reads;
}

boost::asio::awaitable<Result<StatusReads>> read_current_status(const Device& device, ExchangeRead exchange) {
  // The lambda captures the choice by value, so it holds its own copy while device.run calls it
  // with the session.
  co_return co_await device.run(
      [exchange](kkt_session::OpenSession& link) { return read_current_status(link, exchange); });
}

}  // namespace kkt_device
