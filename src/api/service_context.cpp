/*
 * Implements the lock on the shared system-state cell, both for coroutines and for plain threads,
 * and builds the service context. The context's device, database and configuration members are
 * drawn from the service object, so every clone shares them.
 */
#include "api/service_context.hpp"

#include <utility>

namespace tessel_service {

std::string debug_string(const SystemState& state) {
  return std::string("SystemState { connected: ") + (state.connected ? "true" : "false") +
         ", logged_in: " + (state.logged_in ? "true" : "false") + " }";
}

SharedSystemState::SharedSystemState() : cell_(std::make_shared<Cell>()) {}

boost::asio::awaitable<SharedSystemState::Locked> SharedSystemState::lock() const {
  // The copy keeps the cell alive while this coroutine waits, whatever happens to the handle.
  auto cell = cell_;
  auto guard = co_await cell->mutex.lock();
  co_return Locked(std::move(cell), std::move(guard));
}

SharedSystemState::Locked SharedSystemState::lock_blocking() const {
  auto guard = cell_->mutex.lock_blocking();
  return Locked(cell_, std::move(guard));
}

// device, database and config are read from service_object while the member list is still being
// built. This works only because service_object is declared before them in ServiceContext.
ServiceContext::ServiceContext(backend::Backend service, std::shared_ptr<Runtime> shared_runtime,
                               util::CancellationToken stop_token)
    : service_object(std::move(service)),
      device(service_object.kkt.device()),
      database(service_object.storage),
      runtime(std::move(shared_runtime)),
      config(service_object.config),
      token(std::move(stop_token)) {
  // The runtime is dereferenced here without a check, so a null runtime is undefined behaviour
  // rather than an error.
  service_object.executor = runtime->executor();
}

}  // namespace tessel_service
