#pragma once
// The start of the two exchange tasks, as the service's start-up runs it: two wake-up signals, the
// register device's document listener that wakes them (wake_exchange_tasks), and the supervisors
// of the operator task and of the marking-system task as runtime tasks on `executor`. Cancelling
// the token ends both; join() then waits for their ends.

#include <boost/asio/any_io_executor.hpp>

#include <future>

#include "backend/ofd/ism_task.hpp"
#include "backend/ofd/ofd_task.hpp"
#include "backend/ofd/options.hpp"
#include "kkt_device/device.hpp"
#include "storage/executor.hpp"
#include "util/async.hpp"
#include "util/notify.hpp"

namespace backend::ofd {

struct ExchangeTasks {
  util::Notify ofd_notify;
  util::Notify ism_notify;
  std::future<void> ofd_task;  // ready when run_ofd_task has returned
  std::future<void> ism_task;  // ready when run_ism_task has returned

  // Waits for both supervisors to return (after the token's cancellation). From a plain thread:
  // the executor's threads must keep running meanwhile.
  void join();
};

// Replaces the device's document listener with one that wakes the two tasks, then starts their
// supervisors with clones of the token, the signals, the device and the database handle.
ExchangeTasks start(const boost::asio::any_io_executor& executor, util::CancellationToken token,
                    kkt_device::Device device, storage::Storage storage, ExchangeOptions options = {});

}  // namespace backend::ofd
