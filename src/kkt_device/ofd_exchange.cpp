/*
 * Implements the drive's side of the operator exchange on top of the fiscal-storage commands. Each
 * command answer passes through lift or lift_as, so every failure reaches the caller as a
 * DeviceError and the first failed step returns at once without sending further commands.
 * read_exchange_status and read_ofd_message issue commands on a session that is already open. The
 * coroutine wrappers hand the same code to device.run, which supplies the session for one
 * operation. send_receipt chains the receipt command and read_ofd_message inside one run, so the
 * next message comes back in the same frame.
 */
#include "kkt_device/ofd_exchange.hpp"

#include <type_traits>
#include <utility>

#include "kkt_commands/fs/ofd.hpp"
#include "kkt_commands/fs/service.hpp"

namespace kkt_device::ofd {

namespace commands = kkt_commands::fs::ofd;

namespace {

// Compared with the current version that get_ffd_versions reports; any other value, and an answer
// without versions, leaves ffd12 false.
constexpr std::uint8_t kFfd12 = 4;

// A command's answer lifted into the device error and converted to the device's record.
template <class T, class F>
auto lift_as(std::expected<T, kkt_commands::KktCommandError>&& answer, F convert)
    -> Result<std::invoke_result_t<F&, T&>> {
  // The command error is moved into DeviceError so callers see one error type; convert runs only
  // on a successful answer and takes it by lvalue reference.
  if (!answer) return std::unexpected(DeviceError(std::move(answer.error())));
  return convert(*answer);
}

ExchangeStatus to_exchange_status(const commands::OfdExchangeStatus& s) {
  // Positional aggregate initialization: the command's fields land in order on status, reading,
  // message_count, first_document_number and first_document_time, so both field orders must stay
  // in step.
  return ExchangeStatus{s.status, s.read_in_progress, s.unsent_count, s.first_unsent_number, s.first_unsent_time};
}

}  // namespace

Result<ExchangeStatus> read_exchange_status(kkt_session::OpenSession& session) {
  return lift_as(commands::get_exchange_status(session), to_exchange_status);
}

boost::asio::awaitable<Result<ExchangeStatus>> get_exchange_status(const Device& device) {
  co_return co_await device.run([](kkt_session::OpenSession& link) { return read_exchange_status(link); });
}

Result<std::optional<FsOfdMessage>> read_ofd_message(kkt_session::OpenSession& session) {
  auto status = read_exchange_status(session);
  if (!status) return std::unexpected(std::move(status.error()));
  if (status->status & kWaitingForAnswer) {
    // The drive still waits for the operator's answer to an earlier message: the connection is
    // reported down, which ends that wait, before anything is read.
    if (auto down = lift(commands::set_transport_status(session, 0)); !down) {
      return std::unexpected(std::move(down.error()));
    }
    // The later checks go by this fresh answer rather than by the one taken before the disconnect.
    status = read_exchange_status(session);
    if (!status) return std::unexpected(std::move(status.error()));
  }
  if (status->message_count == 0) return std::nullopt;
  // A read left unfinished is cancelled before a new one starts; with a count of 0 the function
  // has already returned and no cancel is sent.
  if (status->reading) {
    if (auto cancelled = lift(commands::cancel_message_read(session)); !cancelled) {
      return std::unexpected(std::move(cancelled.error()));
    }
  }
  // The connection is reported up only when bit 0 is clear, so a drive that is already connected
  // gets no 0x21.
  if (!(status->status & kTransportConnected)) {
    if (auto up = lift(commands::set_transport_status(session, 1)); !up) return std::unexpected(std::move(up.error()));
  }

  auto data = lift(commands::read_ofd_message(session));
  if (!data) return std::unexpected(std::move(data.error()));
  // An empty message ends here, before the versions are asked.
  if (data->empty()) return std::nullopt;

  auto versions = lift(kkt_commands::fs::service::get_ffd_versions(session));
  if (!versions) return std::unexpected(std::move(versions.error()));
  // A false *versions means the versions answer carried no value; ffd12 then stays false instead
  // of the read failing.
  const bool ffd12 = *versions && (*versions)->current == kFfd12;
  return FsOfdMessage{std::move(*data), ffd12};
}

boost::asio::awaitable<Result<std::optional<FsOfdMessage>>> read_message(const Device& device) {
  co_return co_await device.run([](kkt_session::OpenSession& link) { return read_ofd_message(link); });
}

boost::asio::awaitable<Result<std::optional<FsOfdMessage>>> send_receipt(const Device& device,
                                                                         std::vector<std::uint8_t> receipt) {
  // The receipt stays in this frame; the body moves it into the command.
  co_return co_await device.run([&receipt](kkt_session::OpenSession& link) -> Result<std::optional<FsOfdMessage>> {
    if (auto taken = lift(commands::send_ofd_receipt(link, std::move(receipt))); !taken) {
      return std::unexpected(std::move(taken.error()));
    }
    return read_ofd_message(link);
  });
}

boost::asio::awaitable<Result<void>> set_transport_disconnected(const Device& device) {
  co_return co_await device.run(
      [](kkt_session::OpenSession& link) -> Result<void> { return lift(commands::set_transport_status(link, 0)); });
}

}  // namespace kkt_device::ofd
