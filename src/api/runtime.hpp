#pragma once
// The service's runtime: one io_context served by a pool of worker threads (one per core unless
// told otherwise). Everything the service runs asynchronously lives on it: the HTTP server, the
// exchange supervisors, the service object's own tasks (Backend::executor is its executor).
//
// Start-up holds it through a shared handle and every clone of the service context shares it;
// the threads stop and join when the last handle goes, or earlier through shutdown(). Stopping
// drops every task still queued on it (a coroutine frame is destroyed, never resumed), which
// also releases whatever those frames held. Tasks should hold the executor, never a handle of
// the runtime itself: a task holding the handle keeps its own runtime alive until shutdown()
// drops it. Blocking work a task awaits (a register exchange) cannot be interrupted: when the
// runtime ends meanwhile, the work runs to its end and its task is dropped then, never resumed.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <cstddef>
#include <expected>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "util/async.hpp"

namespace tessel_service {

namespace detail_runtime {

// The io_context, with a way to drop its queued work ahead of its destruction. Register work and
// other blocking work still running when the runtime ends keeps it alive until that work is done,
// and its completion is dropped, never run.
using Context = util::SharedIoContext;

}  // namespace detail_runtime

class Runtime {
 public:
  // Starts `threads` workers (0: one per core as the system reports them, at least one). Fails
  // with the system's text when a thread cannot be started; the ones already started are then
  // stopped again.
  static std::expected<std::shared_ptr<Runtime>, std::string> start(std::size_t threads = 0);

  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  boost::asio::any_io_executor executor() const { return context_->get_executor(); }
  std::size_t thread_count() const { return thread_count_; }
  // Whether the calling thread is one of the workers.
  bool running_in_this_thread() const { return context_->get_executor().running_in_this_thread(); }

  // Runs `operation` on the runtime and blocks the calling thread until it completes; an
  // exception it ends with is rethrown here. Must not be called from a worker of this runtime
  // (that worker would wait for itself). On a runtime shut down before or meanwhile it throws
  // std::future_error (the operation never runs or was dropped), never waits for ever.
  template <class T>
  T block_on(boost::asio::awaitable<T> operation) {
    std::future<T> done;
    {
      // Under the lock that `shutdown` takes first: either the runtime has stopped and nothing
      // waits, or the operation is queued before the stop and its dropped work breaks the promise.
      std::lock_guard lock(mutex_);
      if (stopped_) throw std::future_error(std::future_errc::broken_promise);
      done = boost::asio::co_spawn(*context_, std::move(operation), boost::asio::use_future);
    }
    return done.get();
  }

  // Stops the workers, waits for them and drops the queued work. Idempotent. Called from a worker
  // (its last handle released inside a task), that worker is not waited for: it ends on its own
  // as soon as the task returns, and the queued work is dropped when it does.
  void shutdown();

 private:
  Runtime();

  std::shared_ptr<detail_runtime::Context> context_;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
  std::mutex mutex_;  // guards threads_ and stopped_
  std::vector<std::thread> threads_;
  std::size_t thread_count_ = 0;
  bool stopped_ = false;
};

}  // namespace tessel_service
