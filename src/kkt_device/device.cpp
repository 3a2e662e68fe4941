/*
 * Builds the Device handle's shared cells and gives access to them: each session-cell access
 * awaits lock(), which wraps the FIFO mutex guard with the shared cell, while the listener cell
 * uses its own std::mutex.
 */
#include "kkt_device/device.hpp"

namespace kkt_device {

Device::Device(std::shared_ptr<kkt_config::ConfigStore> config, platform::Clock& clock)
    : config_(std::move(config)),
      cell_(std::make_shared<SessionCell>(clock)),
      listener_(std::make_shared<ListenerCell>()) {}

boost::asio::awaitable<Device::SessionLock> Device::lock() const {
  auto guard = co_await cell_->mutex.lock();
  co_return SessionLock(cell_, std::move(guard));
}

boost::asio::awaitable<void> Device::replace_session(std::optional<kkt_session::Session> session) const {
  auto held = co_await lock();
  held.session() = std::move(session);
}

boost::asio::awaitable<bool> Device::has_session() const {
  auto held = co_await lock();
  co_return held.session().has_value();
}

void Device::set_document_listener(DocumentListener listener) const {
  std::lock_guard lock(listener_->mutex);
  listener_->callback = std::move(listener);
}

// The callback runs with the listener mutex held, so it must not call set_document_listener or
// notify_document_registered itself.
void Device::notify_document_registered(bool ffd12) const {
  std::lock_guard lock(listener_->mutex);
  if (listener_->callback) listener_->callback(ffd12);
}

}  // namespace kkt_device
