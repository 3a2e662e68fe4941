/*
 * Runs the exchange with the marking system. run_ism_task gives supervise a factory that builds a
 * fresh ism_exchange_loop on each start. The loop lets run_passes alternate a wait on ism_notify
 * or pass_interval with logged_pass. ism_exchange_pass checks the register's mode, the drive's
 * FFD, the database record, the address and the pending count in that order, each by a separate
 * register step, and connects only when all pass. send_notification then owns the connection and
 * moves one notification per turn, merging any shift flags through update_shift_state.
 * wake_exchange_tasks is the document listener that feeds both notifiers.
 */
#include "backend/ofd/ism_task.hpp"

#include <utility>
#include <variant>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "backend/ofd/address.hpp"
#include "backend/ofd/notification_receipt.hpp"
#include "backend/ofd/supervisor.hpp"
#include "kkt_device/archive.hpp"
#include "kkt_device/fs_state.hpp"
#include "kkt_device/marking.hpp"
#include "storage/queries/fiscal_drive.hpp"
#include "util/hex.hpp"
#include "util/log.hpp"

namespace backend::ofd {

namespace detail_ism_task {

// FFD 1.2 in tag-1209 coding: the only version whose drive holds notifications.
constexpr std::uint8_t kFfd12 = 4;

// One pass, its failure logged.
boost::asio::awaitable<void> logged_pass(const util::CancellationToken& token, const kkt_device::Device& device,
                                         const storage::Storage& storage, const ExchangeOptions& options) {
  // A failed pass is only logged at info level, so the loop's next wait follows. An error never
  // ends the task.
  auto pass = co_await ism_exchange_pass(token, device, storage, options);
  if (!pass) util::log::get(kLogTarget).info("marking task error: {}", pass.error().text());
}

}  // namespace detail_ism_task

boost::asio::awaitable<void> run_ism_task(util::CancellationToken token, util::Notify ism_notify,
                                          kkt_device::Device device, storage::Storage storage,
                                          ExchangeOptions options) {
  // Each start gets fresh clones of the handles.
  auto start = [token, ism_notify, device, storage, options] {
    return ism_exchange_loop(token, ism_notify, device, storage, options);
  };
  co_await supervise(token, "ism task", std::move(start));
}

boost::asio::awaitable<void> ism_exchange_loop(util::CancellationToken token, util::Notify ism_notify,
                                               kkt_device::Device device, storage::Storage storage,
                                               ExchangeOptions options) {
  // Capturing by reference is sound here because the referenced parameters live in this
  // coroutine's frame for as long as run_passes is awaited.
  co_await run_passes(token, ism_notify, options.pass_interval, [&token, &device, &storage, &options] {
    return detail_ism_task::logged_pass(token, device, storage, options);
  });
}

boost::asio::awaitable<Result<void>> ism_exchange_pass(const util::CancellationToken& token,
                                                       const kkt_device::Device& device,
                                                       const storage::Storage& storage,
                                                       const ExchangeOptions& options) {
  // Each check below ends the pass with success and without connecting when its condition fails.
  // Only a failing register or database step turns into an error.
  auto autonomous = co_await kkt_device::is_autonomous_mode(device);
  if (!autonomous) co_return std::unexpected(Error(std::move(autonomous.error())));
  if (*autonomous) co_return Result<void>{};

  auto versions = co_await kkt_device::fs_get_ffd_version(device);
  if (!versions) co_return std::unexpected(Error(std::move(versions.error())));
  // A drive that reports no versions at all is treated like a non-1.2 drive.
  if (!*versions || (*versions)->current != detail_ism_task::kFfd12) co_return Result<void>{};

  auto number = co_await kkt_device::fs_get_number(device);
  if (!number) co_return std::unexpected(Error(std::move(number.error())));

  auto drive = co_await storage::fiscal_drive::find_by_number(storage, *number);
  if (!drive) co_return std::unexpected(Error(std::move(drive.error())));
  if (!*drive) co_return Result<void>{};

  auto address = co_await ism_address(device);
  if (!address) co_return std::unexpected(std::move(address.error()));
  if (!*address) co_return Result<void>{};

  auto status = co_await kkt_device::marking::get_marking_status(device);
  if (!status) co_return std::unexpected(Error(std::move(status.error())));
  // This status read avoids opening a connection when nothing is pending. send_notification reads
  // the status again at the start of each turn.
  if (status->pending_count == 0) co_return Result<void>{};

  ofd_client::OfdClient client((*address)->host, (*address)->port, options.client);
  // A connection failure is not an error of the pass. It is logged at info level, the pass
  // succeeds, and the drive keeps its notifications for a later pass.
  if (auto connected = co_await client.connect(); !connected) {
    util::log::get(kLogTarget).info("cannot connect to ofd marking: {}", connected.error().text());
    client.disconnet();
    co_return Result<void>{};
  }
  // The client moves into send_notification, which from here on is responsible for disconnecting.
  co_return co_await send_notification(std::move(client), token, device, storage, std::move(*number));
}

boost::asio::awaitable<Result<void>> send_notification(ofd_client::OfdClient client,
                                                       const util::CancellationToken& token,
                                                       const kkt_device::Device& device,
                                                       const storage::Storage& storage,
                                                       std::string fiscal_drive_number) {
  using namespace boost::asio::experimental::awaitable_operators;
  auto& log = util::log::get(kLogTarget);
  // The outcome starts as success. Every failure sets it and breaks rather than returning, so the
  // disconnect after the loop runs on every path.
  Result<void> outcome;
  while (!token.is_cancelled()) {
    auto status = co_await kkt_device::marking::get_marking_status(device);
    if (!status) {
      outcome = std::unexpected(Error(std::move(status.error())));
      break;
    }
    if (status->pending_count == 0) break;
    if (status->exchange_state != 0) {
      // A read was begun and left: the drive gives the next notification only after a cancel.
      if (auto cancelled = co_await kkt_device::marking::cancel_notification_read(device); !cancelled) {
        outcome = std::unexpected(Error(std::move(cancelled.error())));
        break;
      }
    }
    auto notification = co_await kkt_device::marking::read_notification(device);
    if (!notification) {
      outcome = std::unexpected(Error(std::move(notification.error())));
      break;
    }
    ofd_client::OfdMessage request{
        .fiscal_drive_number = fiscal_drive_number,
        .ffd_version = detail_ism_task::kFfd12,
        .body = std::move(*notification),
        .session_flag = std::nullopt,
    };
    auto exchange = client.exchange_marking(std::move(request));
    // If cancellation wins the race (index 1), the pass ends with success and no receipt is sent,
    // so the next run resends the same notification.
    auto raced = co_await (std::move(exchange) || token.cancelled());
    if (raced.index() == 1) break;  // abandoned: the drive still holds the notification
    auto& reply = std::get<0>(raced);
    if (!reply) {
      // Any client failure, such as a read timeout, becomes a BusinessError2 carrying the client's
      // text.
      outcome = std::unexpected(Error::business2(reply.error().text()));
      break;
    }
    // The operator's reply body becomes the drive's receipt. Once the drive accepts it, the
    // notification leaves its queue and the next turn's status shows one fewer pending.
    auto answer = co_await kkt_device::marking::send_notification_receipt(device, std::move(reply->body));
    if (!answer) {
      outcome = std::unexpected(Error(std::move(answer.error())));
      break;
    }
    // An answer without data, as with a refused notification, is neither logged nor turned into
    // flags.
    if (const auto* data = answer->data()) {
      if (log.should_log(spdlog::level::debug)) log.debug("notification resp: {}", util::to_spaced_hex(data->bytes));
      const auto flags = read_receipt_flags(data->bytes);
      // Only tag2112_bit2 and tag2113_bit1 come from the answer. The two other fields are false,
      // so an OR-merge leaves whatever the database already holds for them.
      if (flags.any()) {
        const storage::marking_shift_state::MarkingShiftState shift{.tag2112_bit1 = false,
                                                                    .tag2112_bit2 = flags.tag2112_bit2,
                                                                    .tag2113_bit0 = false,
                                                                    .tag2113_bit1 = flags.tag2113_bit1};
        // update_shift_state cannot fail the loop: a database failure is logged and the next turn
        // follows.
        co_await update_shift_state(storage, fiscal_drive_number, shift);
      }
    }
  }
  client.disconnet();
  co_return outcome;
}

boost::asio::awaitable<void> update_shift_state(const storage::Storage& storage, std::string fiscal_drive_number,
                                                storage::marking_shift_state::MarkingShiftState flags) {
  auto merged =
      co_await storage::marking_shift_state::merge_by_fiscal_drive_number(storage, std::move(fiscal_drive_number), flags);
  if (!merged) util::log::get(kLogTarget).error("cannot update shift state: {}", Error(std::move(merged.error())).text());
}

// The operator task is woken for every document; the marking task is woken only when `ffd12` is
// true.
void wake_exchange_tasks(const util::Notify& ofd_notify, const util::Notify& ism_notify, bool ffd12) {
  ofd_notify.notify_all();
  if (ffd12) ism_notify.notify_all();
}

}  // namespace backend::ofd
