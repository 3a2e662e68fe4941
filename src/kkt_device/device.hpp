#pragma once
// The register device: the service's one way to the fiscal register.
//
// A Device is a cheap, cloneable handle on three shared members: the service configuration, the
// session cell (a FIFO asynchronous lock over an optional link session; empty when no register
// connection is configured) and the document listener. Every clone sees the same three.
//
// Every register operation runs through the operation frame, run():
//   1. take the device lock (waiters are served in arrival order);
//   2. no session in the cell: NoKktConnection, nothing is sent;
//   3. open the session (5-second open time-out): a failure is SessionError, nothing is closed;
//   4. run the operation's body over the open session;
//   5. close the session, whatever the body's outcome;
//   6. release the lock.
// The body runs on the blocking pool (the link's I/O blocks); the coroutine awaiting it keeps the
// lock until the body has returned and the port is closed, so a cancelled or dropped caller
// never leaves the lock held nor the port open. Operations made of other operations call them
// one after the other, each with its own frame: run() must not be called with the lock held.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include "kkt_config/config_store.hpp"
#include "kkt_device/device_error.hpp"
#include "kkt_session/session.hpp"
#include "platform/clock.hpp"
#include "util/async.hpp"

namespace kkt_device {

// Called after a fiscal document was registered: true for an FFD 1.2 document, false for 1.05.
using DocumentListener = std::function<void(bool ffd12)>;

inline constexpr std::chrono::seconds kSessionOpenTimeout{5};

class Device {
  struct SessionCell {
    explicit SessionCell(platform::Clock& c) : clock(&c) {}
    util::AsyncMutex mutex;
    std::optional<kkt_session::Session> session;
    platform::Clock* clock;
  };
  struct ListenerCell {
    std::mutex mutex;
    DocumentListener callback;
  };

 public:
  // The device lock with the session cell it guards; for the operations that change the cell
  // (connection set-up, settings change, firmware update) or need the lock across more than one
  // opening of the session. Move-only; releases the lock when it ends.
  class SessionLock {
   public:
    std::optional<kkt_session::Session>& session() { return cell_->session; }
    // The clock of the device's waits (a skipping clock in tests).
    platform::Clock& clock() { return *cell_->clock; }

   private:
    friend class Device;
    SessionLock(std::shared_ptr<SessionCell> cell, util::AsyncMutex::Guard guard)
        : cell_(std::move(cell)), guard_(std::move(guard)) {}

    std::shared_ptr<SessionCell> cell_;
    util::AsyncMutex::Guard guard_;
  };

  // An empty device: no session, no listener. `clock` times the device's own waits and must
  // outlive every clone.
  explicit Device(std::shared_ptr<kkt_config::ConfigStore> config,
                  platform::Clock& clock = platform::steady_clock());

  const std::shared_ptr<kkt_config::ConfigStore>& config() const { return config_; }
  platform::Clock& clock() const { return *cell_->clock; }

  // Takes the device lock (FIFO). Throws operation_aborted when the waiting coroutine is
  // cancelled; the lock is then not taken.
  boost::asio::awaitable<SessionLock> lock() const;

  // Puts `session` into the cell (nullopt empties it), under the device lock.
  boost::asio::awaitable<void> replace_session(std::optional<kkt_session::Session> session) const;
  // Whether a session is configured (takes the device lock).
  boost::asio::awaitable<bool> has_session() const;

  // The operation frame. `body` is called as body(kkt_session::OpenSession&) on the blocking
  // pool and returns Result<T>; its result is the operation's.
  template <class Body>
  boost::asio::awaitable<std::invoke_result_t<Body&, kkt_session::OpenSession&>> run(Body body) const {
    auto held = co_await lock();
    co_return co_await run_locked(held, std::move(body));
  }

  // Steps 2 to 5 of the frame under a lock the caller already holds.
  template <class Body>
  static boost::asio::awaitable<std::invoke_result_t<Body&, kkt_session::OpenSession&>> run_locked(SessionLock& held,
                                                                                                   Body body) {
    using R = std::invoke_result_t<Body&, kkt_session::OpenSession&>;
    if (!held.session()) co_return R(std::unexpected(DeviceError::no_connection()));
    co_return co_await util::run_blocking([&held, &body]() -> R { return run_open(*held.session(), body); });
  }

  // Steps 3 to 5 on the calling thread, for bodies that already run in a blocking section.
  template <class Body>
  static std::invoke_result_t<Body&, kkt_session::OpenSession&> run_open(kkt_session::Session& session, Body& body) {
    using R = std::invoke_result_t<Body&, kkt_session::OpenSession&>;
    auto open = session.open(kSessionOpenTimeout);
    if (!open) return R(std::unexpected(DeviceError(std::move(open.error()))));
    return body(*open);  // the OpenSession closes the port as it ends
  }

  // Installs the document listener, replacing any earlier one.
  void set_document_listener(DocumentListener listener) const;
  // Calls the listener, if one is installed, holding the listener lock for the call only. The
  // document operations call it after releasing the device lock.
  void notify_document_registered(bool ffd12) const;

 private:
  std::shared_ptr<kkt_config::ConfigStore> config_;
  std::shared_ptr<SessionCell> cell_;
  std::shared_ptr<ListenerCell> listener_;
};

}  // namespace kkt_device
