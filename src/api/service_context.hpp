#pragma once
// ServiceContext: the one record through which every server of the service (the HTTP routes,
// the 1C channels, the server future) reaches the shared state: the service object, the
// register device, the database handle, the configuration store, the connection state of the
// system connect, the runtime and the service's stop token. Start-up assembles it once; every
// thread or task that serves requests works on a clone of its own. A clone shares every member
// with the context it was made from (the print templates are immutable and shared as well), so
// a change made through one clone is seen by all; clones may be made and released on any thread
// and add no lock of their own. The 1C tables (open devices, driver parameters) are shared the
// same way and keep their own short locks.
//
// SystemState: whether the service object is bound to its cash box (`connected`) and a cashier
// is signed in (`logged_in`). The system connect is its only reader and writer; it holds the
// cell's lock for its whole run.

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <memory>
#include <string>

#include "api/open_devices.hpp"
#include "api/runtime.hpp"
#include "backend/backend.hpp"
#include "kkt_config/config_store.hpp"
#include "kkt_device/device.hpp"
#include "storage/executor.hpp"
#include "util/async.hpp"

namespace tessel_service {

struct SystemState {
  bool connected = false;
  bool logged_in = false;

  friend bool operator==(const SystemState&, const SystemState&) = default;
};

// "SystemState { connected: true, logged_in: false }".
std::string debug_string(const SystemState& state);

// The SystemState cell: one state behind a FIFO asynchronous lock, shared by every copy of the
// handle. The state is reachable only through a held lock.
class SharedSystemState {
  struct Cell {
    util::AsyncMutex mutex;
    SystemState state;
  };

 public:
  // The lock with the state it guards. Move-only; releases the lock when it ends.
  class Locked {
   public:
    SystemState& operator*() const { return cell_->state; }
    SystemState* operator->() const { return &cell_->state; }

   private:
    friend class SharedSystemState;
    Locked(std::shared_ptr<Cell> cell, util::AsyncMutex::Guard guard)
        : cell_(std::move(cell)), guard_(std::move(guard)) {}

    std::shared_ptr<Cell> cell_;
    util::AsyncMutex::Guard guard_;
  };

  SharedSystemState();  // both flags false

  // Waits (arrival order, no time limit) for the lock. Throws operation_aborted when the waiting
  // coroutine is cancelled; the lock is then not taken.
  boost::asio::awaitable<Locked> lock() const;
  // The same for a plain thread (never from a coroutine: it blocks its executor's thread).
  Locked lock_blocking() const;
  // How many wait for the lock now (diagnostics and tests).
  std::size_t waiters() const { return cell_->mutex.waiters(); }

  // Whether both handles share one cell.
  friend bool operator==(const SharedSystemState& a, const SharedSystemState& b) { return a.cell_ == b.cell_; }

 private:
  std::shared_ptr<Cell> cell_;
};

struct ServiceContext {
  // The context of a freshly started service: `service_object` as start-up built it (its device,
  // database handle and configuration store become the context's own), both connection flags
  // false. The service object's tasks are set to run on `runtime`, which must not be null.
  ServiceContext(backend::Backend service_object, std::shared_ptr<Runtime> runtime, util::CancellationToken token);

  // A context sharing every member with this one. Never fails.
  ServiceContext clone() const { return *this; }

  backend::Backend service_object;
  kkt_device::Device device;                        // the one service_object drives
  storage::Storage database;                        // the one service_object uses
  SharedSystemState system_state;
  std::shared_ptr<Runtime> runtime;
  std::shared_ptr<kkt_config::ConfigStore> config;  // the one service_object reads
  util::CancellationToken token;                    // cancelled once: the service is to stop
  api::OpenDeviceTable open_devices;                // the 1C device ids handed out, empty at start
  api::DriverParameters driver_parameters;          // the values 1C set, empty at start
};

}  // namespace tessel_service
