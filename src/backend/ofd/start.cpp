/*
 * Wires the two exchange tasks to a device: a single listener turns each registered document into
 * wake-ups of the two signals, and both supervisors run on `executor` with futures, so join() can
 * wait for them from a thread outside the executor.
 */
#include "backend/ofd/start.hpp"

#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

namespace backend::ofd {

void ExchangeTasks::join() {
  // get() rethrows any exception a supervisor ended with; valid() skips a future that was never
  // set or was already joined.
  if (ofd_task.valid()) ofd_task.get();
  if (ism_task.valid()) ism_task.get();
}

ExchangeTasks start(const boost::asio::any_io_executor& executor, util::CancellationToken token,
                    kkt_device::Device device, storage::Storage storage, ExchangeOptions options) {
  ExchangeTasks tasks;
  device.set_document_listener([ofd_notify = tasks.ofd_notify, ism_notify = tasks.ism_notify](bool ffd12) {
    wake_exchange_tasks(ofd_notify, ism_notify, ffd12);
  });
  tasks.ofd_task = boost::asio::co_spawn(executor, run_ofd_task(token, tasks.ofd_notify, device, options),
                                         boost::asio::use_future);
  tasks.ism_task = boost::asio::co_spawn(
      executor, run_ism_task(std::move(token), tasks.ism_notify, std::move(device), std::move(storage), options),
      boost::asio::use_future);
  return tasks;
}

}  // namespace backend::ofd
