#pragma once
// The operator exchange task: the fiscal drive keeps every registered document as a message for
// the fiscal data operator until it holds the operator's receipt for it. The task waits (30 s, a
// wake-up cutting it short), then runs a pass: the operator's address from the register, one TCP
// connection (containers of the operator kind), the drive's number, and the drive's messages one
// at a time to the operator with each answer given back to the drive, until the drive has none
// left; then the connection is closed and the drive told that the transport is down.
//
// Each register step takes and releases the device lock itself; none is held across the network,
// so other callers' register operations run between the steps of a pass. The task never takes
// the service's register lock. It keeps nothing between passes: a message whose exchange failed
// stays in the drive and is offered again by a later pass (the operator may then see it twice;
// the drive takes one receipt for it).
//
// Logged under "backend::ofd": info "ofd task error: " + the text of a failed pass or message
// loop; debug "cannot connect to ofd: " + the client's error text.

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>

#include "backend/error.hpp"
#include "backend/ofd/options.hpp"
#include "kkt_device/device.hpp"
#include "kkt_device/ofd_exchange.hpp"
#include "ofd_client/client.hpp"
#include "util/async.hpp"
#include "util/notify.hpp"

namespace backend::ofd {

// The supervisor of ofd_exchange_loop (see supervise()): returns once the task ended after the
// token's cancellation, at once when the token is already cancelled.
boost::asio::awaitable<void> run_ofd_task(util::CancellationToken token, util::Notify ofd_notify,
                                          kkt_device::Device device, ExchangeOptions options = {});

// Wait, pass, wait, ... until the token is cancelled; a failed pass is logged and the next wait
// follows. The first pass comes one interval after the start, or earlier on a wake-up.
boost::asio::awaitable<void> ofd_exchange_loop(util::CancellationToken token, util::Notify ofd_notify,
                                               kkt_device::Device device, ExchangeOptions options);

// One pass. Fails only when the address, the drive's number or its first message cannot be read;
// without an address it ends at once, and a failed connection is only logged.
boost::asio::awaitable<Result<void>> ofd_exchange_pass(const util::CancellationToken& token,
                                                       const kkt_device::Device& device,
                                                       const ExchangeOptions& options);

// The message loop of a pass over `client` (connected): `first` and the messages the drive gives
// with each receipt, until none is left, the token is cancelled (checked before each message and
// raced against each exchange) or a step fails (a failed exchange is BusinessError2 with the
// client's text, a failed register step KktError). Always ends with the client disconnected.
boost::asio::awaitable<Result<void>> exchange_messages(const util::CancellationToken& token,
                                                       const kkt_device::Device& device,
                                                       ofd_client::OfdClient client, std::string fiscal_drive_number,
                                                       std::optional<kkt_device::ofd::FsOfdMessage> first);

}  // namespace backend::ofd
