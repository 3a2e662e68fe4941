#pragma once
// The marking-system task: a fiscal drive working in FFD 1.2 holds notifications for the marking
// system. The task waits (30 s, a wake-up by an FFD 1.2 document cutting it short), then runs a
// pass: when the register works with the operator, its drive is FFD 1.2 and known to the
// database, the marking system's address is set and the drive holds notifications, it connects
// (containers of the marking-system kind) and sends them one at a time, hands each reply to the
// drive as its receipt, and merges the shift flags that the drive's answer reports into the
// database (marking_shift_state).
//
// The twin of the operator task, independent of it, with the same lock discipline: one register
// step per hold of the device lock, nothing held across the network, never the service's
// register lock.
//
// Logged under "backend::ofd": info "marking task error: " + the text of a failed pass; info
// "cannot connect to ofd marking: " + the client's error text; debug "notification resp: " + the
// drive's answer in hex; error "cannot update shift state: " + the database's text.

#include <boost/asio/awaitable.hpp>

#include <string>

#include "backend/error.hpp"
#include "backend/ofd/options.hpp"
#include "kkt_device/device.hpp"
#include "ofd_client/client.hpp"
#include "storage/executor.hpp"
#include "storage/queries/marking_shift_state.hpp"
#include "util/async.hpp"
#include "util/notify.hpp"

namespace backend::ofd {

// The supervisor of ism_exchange_loop (see supervise()).
boost::asio::awaitable<void> run_ism_task(util::CancellationToken token, util::Notify ism_notify,
                                          kkt_device::Device device, storage::Storage storage,
                                          ExchangeOptions options = {});

// Wait, pass, wait, ... until the token is cancelled; a failed pass is logged and the next wait
// follows.
boost::asio::awaitable<void> ism_exchange_loop(util::CancellationToken token, util::Notify ism_notify,
                                               kkt_device::Device device, storage::Storage storage,
                                               ExchangeOptions options);

// One pass. Ends silently, without connecting, for a register in autonomous mode, a drive not in
// FFD 1.2 or unknown to the database, no address, or no notification; a failed connection is
// only logged. Fails with the failure of a register step (KktError), of the drive lookup
// (StorageError) or of the notification loop.
boost::asio::awaitable<Result<void>> ism_exchange_pass(const util::CancellationToken& token,
                                                       const kkt_device::Device& device,
                                                       const storage::Storage& storage,
                                                       const ExchangeOptions& options);

// The notification loop over `client` (connected): per turn the drive's status, a cancel (0xBD)
// of a read in progress, the notification, its exchange raced against cancellation, the receipt
// to the drive and the shift flags of its answer; until the drive holds none, the token is
// cancelled or a step fails. Always ends with the client disconnected.
boost::asio::awaitable<Result<void>> send_notification(ofd_client::OfdClient client,
                                                       const util::CancellationToken& token,
                                                       const kkt_device::Device& device,
                                                       const storage::Storage& storage,
                                                       std::string fiscal_drive_number);

// ORs `flags` into the shift state of the drive `fiscal_drive_number`; a failure is logged at
// error level and goes no further.
boost::asio::awaitable<void> update_shift_state(const storage::Storage& storage, std::string fiscal_drive_number,
                                                storage::marking_shift_state::MarkingShiftState flags);

// The register device's document listener of the two tasks: wakes the operator task for every
// registered document and the marking-system task for FFD 1.2 documents (`ffd12`) only.
void wake_exchange_tasks(const util::Notify& ofd_notify, const util::Notify& ism_notify, bool ffd12);

}  // namespace backend::ofd
