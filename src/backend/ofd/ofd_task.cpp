/*
 * Carries messages between the fiscal drive and the operator. run_ofd_task restarts
 * ofd_exchange_loop under a supervisor, and the loop runs one logged pass per notification or
 * interval. A pass connects to the operator address the drive holds and sends the drive's outgoing
 * message. The operator's answer goes back to the drive as a receipt, and the drive's reply
 * supplies the next message. This goes on until none is left, the token is cancelled or a step
 * fails. The pass closes its client on each exit and then tells the drive the transport is gone.
 */
#include "backend/ofd/ofd_task.hpp"

#include <utility>
#include <variant>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "backend/ofd/address.hpp"
#include "backend/ofd/supervisor.hpp"
#include "kkt_device/fs_state.hpp"
#include "util/log.hpp"

namespace backend::ofd {

namespace detail_ofd_task {

// FFD version codes of the container header (tag 1209).
constexpr std::uint8_t kFfd105 = 2;
constexpr std::uint8_t kFfd12 = 4;

// One pass, its failure logged.
boost::asio::awaitable<void> logged_pass(const util::CancellationToken& token, const kkt_device::Device& device,
                                         const ExchangeOptions& options) {
  // A failed pass is only logged here, so this coroutine returns normally and the loop is not
  // ended by it.
  auto pass = co_await ofd_exchange_pass(token, device, options);
  if (!pass) util::log::get(kLogTarget).info("ofd task error: {}", pass.error().text());
}

}  // namespace detail_ofd_task

// The lambda captures copies, so every restart by the supervisor builds its loop from its own
// handles.
boost::asio::awaitable<void> run_ofd_task(util::CancellationToken token, util::Notify ofd_notify,
                                          kkt_device::Device device, ExchangeOptions options) {
  // Each start gets fresh clones of the handles.
  auto start = [token, ofd_notify, device, options] { return ofd_exchange_loop(token, ofd_notify, device, options); };
  co_await supervise(token, "ofd task", std::move(start));
}

boost::asio::awaitable<void> ofd_exchange_loop(util::CancellationToken token, util::Notify ofd_notify,
                                               kkt_device::Device device, ExchangeOptions options) {
  // The lambda refers to this frame's parameters, which stay alive while run_passes is awaited
  // here.
  co_await run_passes(token, ofd_notify, options.pass_interval, [&token, &device, &options] {
    return detail_ofd_task::logged_pass(token, device, options);
  });
}

boost::asio::awaitable<Result<void>> ofd_exchange_pass(const util::CancellationToken& token,
                                                       const kkt_device::Device& device,
                                                       const ExchangeOptions& options) {
  auto& log = util::log::get(kLogTarget);
  // An error reading the address fails the pass, while an empty address ends it successfully with
  // nothing sent.
  auto address = co_await ofd_address(device);
  if (!address) co_return std::unexpected(std::move(address.error()));
  if (!*address) co_return Result<void>{};

  ofd_client::OfdClient client((*address)->host, (*address)->port, options.client);
  // A failed connection is not an error of the pass: it is logged at debug level and the pass ends
  // successfully.
  if (auto connected = co_await client.connect(); !connected) {
    log.debug("cannot connect to ofd: {}", connected.error().text());
    client.disconnet();
    co_return Result<void>{};
  }
  auto number = co_await kkt_device::fs_get_number(device);
  if (!number) {
    client.disconnet();
    co_return std::unexpected(Error(std::move(number.error())));
  }
  // The first message may be absent, in which case exchange_messages sends nothing and only
  // disconnects.
  auto first = co_await kkt_device::ofd::read_message(device);
  if (!first) {
    client.disconnet();
    co_return std::unexpected(Error(std::move(first.error())));
  }
  auto exchanged = co_await exchange_messages(token, device, std::move(client), std::move(*number), std::move(*first));
  // An exchange failure is logged but not returned, so the drive is still told of the
  // disconnection and the pass reports success.
  if (!exchanged) log.info("ofd task error: {}", exchanged.error().text());
  // The drive learns that the connection is gone, whatever became of the messages; a failure
  // here changes nothing for the next pass.
  (void)co_await kkt_device::ofd::set_transport_disconnected(device);
  co_return Result<void>{};
}

boost::asio::awaitable<Result<void>> exchange_messages(const util::CancellationToken& token,
                                                       const kkt_device::Device& device,
                                                       ofd_client::OfdClient client, std::string fiscal_drive_number,
                                                       std::optional<kkt_device::ofd::FsOfdMessage> first) {
  using namespace boost::asio::experimental::awaitable_operators;
  Result<void> outcome;
  auto current = std::move(first);
  // Cancellation is checked before each message. An answer that already arrived still reaches the
  // drive as a receipt before the check.
  while (!token.is_cancelled() && current) {
    ofd_client::OfdMessage request{
        .fiscal_drive_number = fiscal_drive_number,
        .ffd_version = current->ffd12 ? detail_ofd_task::kFfd12 : detail_ofd_task::kFfd105,
        .body = std::move(current->data),
        .session_flag = std::nullopt,
    };
    auto exchange = client.exchange(std::move(request));
    // The race lets a stop end a slow exchange: index 0 holds the exchange's result, and index 1
    // means the token fired first.
    auto raced = co_await (std::move(exchange) || token.cancelled());
    if (raced.index() == 1) break;  // abandoned: the drive offers the message again next pass
    auto& answer = std::get<0>(raced);
    if (!answer) {
      outcome = std::unexpected(Error::business2(answer.error().text()));
      break;
    }
    // The operator's answer body goes to the drive, whose reply is either the next message or
    // none, which ends the loop.
    auto next = co_await kkt_device::ofd::send_receipt(device, std::move(answer->body));
    if (!next) {
      outcome = std::unexpected(Error(std::move(next.error())));
      break;
    }
    current = std::move(*next);
  }
  // Reached on every exit of the loop, including cancellation and failures.
  client.disconnet();
  co_return outcome;
}

}  // namespace backend::ofd
