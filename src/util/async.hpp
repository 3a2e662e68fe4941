#pragma once
// Coroutine primitives for the service's Boost.Asio runtime.
//
// AsyncMutex      FIFO lock for coroutines and plain threads alike, with an owned RAII guard.
// CancellationToken  a shared flag that tasks test or await.
// run_blocking    runs blocking work on a dedicated pool and awaits its result.
// SharedIoContext an io_context that blocking work still running keeps alive until it is done.
// wait_for_blocking_jobs  waits until that pool runs no job.
// stop_blocking_pool  a program's last step: waits for that pool's running work, ends its threads.
//
// Waiters may sit on different executors (one io_context per channel thread, the service's
// thread pool): each resumes on its own associated executor. A parked coroutine keeps its
// executor's work count, like any pending operation, so an io_context must not be destroyed
// while one of its coroutines is parked here; cancel them first.

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>

namespace util {

// An io_context owned through a std::shared_ptr (make it with std::make_shared), for a runtime
// whose tasks await blocking work (run_blocking). Such work cannot be interrupted and may outlast
// the runtime's owner; it keeps the context alive until it has handed its result over, so the
// context is never destroyed under a completion still to come. Once the queued work has been
// dropped (drop_queued_work), a completion still to come is dropped as well: the awaiting
// coroutine's frame is destroyed on the thread that ran the work, never resumed.
class SharedIoContext : public boost::asio::io_context, public std::enable_shared_from_this<SharedIoContext> {
 public:
  // Marks a context as a SharedIoContext, for those that reach it through an executor.
  class Mark : public boost::asio::execution_context::service {
   public:
    static inline boost::asio::execution_context::id id;
    explicit Mark(boost::asio::execution_context& context) : service(context) {}
    SharedIoContext* owner = nullptr;

   private:
    void shutdown() override {}
  };

  SharedIoContext() { boost::asio::make_service<Mark>(*this).owner = this; }

  // Destroys every handler queued now (the first half of what the destructor does; the
  // destructor's own second pass then finds nothing left). For a context no thread runs any more.
  // The queue is emptied without its lock: no completion from another thread may come in
  // meanwhile, hence the gate.
  void drop_queued_work() {
    std::lock_guard lock(gate_);
    dropped_ = true;
    shutdown();
  }

  // Calls queue() (which queues a completion on this context) unless the queued work has been
  // dropped; whether it was called. A completion is never queued while the queue is emptied.
  template <class F>
  bool queue_unless_dropped(F&& queue) {
    std::lock_guard lock(gate_);
    if (dropped_) return false;
    std::forward<F>(queue)();
    return true;
  }

 private:
  std::mutex gate_;
  bool dropped_ = false;
};

namespace detail {

// Wraps a completion handler so that calling the result, from any thread, posts the handler
// with the given arguments to the handler's own executor. The executor's work count is held
// until then.
template <class... Args, class Handler>
std::move_only_function<void(Args...)> complete_on_own_executor(Handler handler) {
  auto work = boost::asio::prefer(boost::asio::get_associated_executor(handler),
                                  boost::asio::execution::outstanding_work.tracked);
  return [handler = std::move(handler), work = std::move(work)](Args... args) mutable {
    boost::asio::post(work, [handler = std::move(handler), ... args = std::move(args)]() mutable {
      std::move(handler)(std::move(args)...);
    });
  };
}

// The owner of the SharedIoContext `executor` runs on; null for any other context.
template <class Executor>
std::shared_ptr<SharedIoContext> shared_context_of(const Executor& executor) {
  boost::asio::execution_context& context = boost::asio::query(executor, boost::asio::execution::context);
  if (!boost::asio::has_service<SharedIoContext::Mark>(context)) return nullptr;
  auto* owner = boost::asio::use_service<SharedIoContext::Mark>(context).owner;
  return owner ? owner->weak_from_this().lock() : nullptr;
}

// complete_on_own_executor for a completion made from a blocking-pool thread once its work is
// done, at most once. When the handler runs on a SharedIoContext, that context is kept alive
// until the call has queued the completion; on a context whose queued work has been dropped the
// awaiting coroutine's frame is destroyed instead, in the call. Either way the call lets go of the
// handler and the context before it returns (the context may end in it, when its runtime went
// meanwhile), so that whatever follows it on the pool thread holds neither.
template <class... Args, class Handler>
std::move_only_function<void(Args...)> complete_from_blocking(Handler handler) {
  auto context = shared_context_of(boost::asio::get_associated_executor(handler));
  auto resume = complete_on_own_executor<Args...>(std::move(handler));
  return [resume = std::move(resume), context = std::move(context)](Args... args) mutable {
    auto owned = std::move(resume);
    auto kept = std::move(context);
    if (!kept) {
      owned(std::move(args)...);
      return;
    }
    if (!kept->queue_unless_dropped([&] { owned(std::move(args)...); })) {
      // An unfinished coroutine's handler queues the end of its frame on its context as it goes;
      // dropping again ends the frame here and now, rather than with the context.
      owned = nullptr;
      kept->drop_queued_work();
    }
    owned = nullptr;
    kept.reset();
  };
}

boost::asio::thread_pool& blocking_pool();

// The count of run_blocking jobs posted and not yet finished (see stop_blocking_pool).
void blocking_job_posted();
void blocking_job_finished();

// Coroutines waiting for one event, each completed with void(error_code). Copies share one
// list; thread-safe. A waiter joins when its wait is initiated and resumes on its own executor;
// one cancelled through its cancellation slot leaves the list and gets operation_aborted.
// After close() the list stays empty and every new wait completes at once.
class WaiterList {
  struct State;

 public:
  WaiterList();  // open, nobody waiting

  // Signature void(boost::system::error_code).
  template <class CompletionToken>
  auto async_wait(CompletionToken&& token) const;

  // Completes every waiter present now (no error).
  void wake_all() const;
  // Wakes every waiter and makes every later wait complete at once.
  void close() const;
  bool closed() const noexcept;
  // How many are waiting now.
  std::size_t size() const;

 private:
  struct Waiter {
    std::move_only_function<void(boost::system::error_code)> complete;
  };

  // Queues the waiter, or completes it at once if the list is closed.
  static void enqueue(const std::shared_ptr<State>& state, std::shared_ptr<Waiter> waiter);
  // Takes the waiter out of the list if it is still there and completes it as aborted.
  static void cancel_wait(const std::weak_ptr<State>& state, const std::weak_ptr<Waiter>& waiter);
  void take_all(bool close) const;

  std::shared_ptr<State> state_;
};

template <class CompletionToken>
auto WaiterList::async_wait(CompletionToken&& token) const {
  return boost::asio::async_initiate<CompletionToken, void(boost::system::error_code)>(
      [state = state_](auto handler) {
        auto slot = boost::asio::get_associated_cancellation_slot(handler);
        auto waiter = std::make_shared<Waiter>();
        waiter->complete = complete_on_own_executor<boost::system::error_code>(std::move(handler));
        if (slot.is_connected()) {
          slot.assign([state = std::weak_ptr<State>(state),
                       weak = std::weak_ptr<Waiter>(waiter)](boost::asio::cancellation_type) {
            cancel_wait(state, weak);
          });
        }
        enqueue(state, std::move(waiter));
      },
      token);
}

}  // namespace detail

// A first-in first-out mutual exclusion lock.
//
// lock() parks the calling coroutine until every earlier waiter has had the lock; the lock
// passes straight from the releasing guard to the next waiter, so nobody can overtake the queue
// (try_lock() fails while anyone waits). A waiting coroutine cancelled through its cancellation
// slot (the losing side of `||`, a cancelled co_spawn) leaves the queue and gets
// operation_aborted. If the lock is handed to a coroutine that is destroyed before it resumes
// (its io_context shut down), the lock passes on to the next waiter.
//
// The mutex must outlive its waiters; guards keep its state alive and may outlive it.
class AsyncMutex {
  struct Core;

 public:
  // Ownership of the lock. Move-only; releases on destruction (also during stack unwinding).
  class Guard {
   public:
    Guard() = default;  // owns nothing
    Guard(Guard&& other) noexcept = default;
    Guard& operator=(Guard&& other) noexcept;
    ~Guard();

    bool owns_lock() const noexcept { return core_ != nullptr; }
    explicit operator bool() const noexcept { return owns_lock(); }

    // Releases the lock now; the guard then owns nothing.
    void unlock();

   private:
    friend class AsyncMutex;
    explicit Guard(std::shared_ptr<Core> core) noexcept : core_(std::move(core)) {}

    std::shared_ptr<Core> core_;
  };

  AsyncMutex();
  ~AsyncMutex();
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;

  // Waits for the lock; throws boost::system::system_error(operation_aborted) when cancelled.
  boost::asio::awaitable<Guard> lock();

  // The lock, if it is free and nobody waits for it.
  std::optional<Guard> try_lock();

  // Blocks the calling thread until the lock is its turn. For plain threads only: a coroutine
  // calling it would block its executor's thread.
  Guard lock_blocking();

  // lock() for any completion token; signature void(boost::system::error_code, Guard).
  template <class CompletionToken>
  auto async_lock(CompletionToken&& token);

  // How many are waiting now (diagnostics and tests).
  std::size_t waiters() const;

 private:
  struct Waiter {
    std::move_only_function<void(boost::system::error_code, Guard)> complete;
  };

  // Grants the lock at once or queues the waiter.
  static void enqueue(const std::shared_ptr<Core>& core, std::shared_ptr<Waiter> waiter);
  // Takes the waiter out of the queue if it is still there and completes it as aborted.
  static void cancel(const std::weak_ptr<Core>& core, const std::weak_ptr<Waiter>& waiter);

  std::shared_ptr<Core> core_;
};

template <class CompletionToken>
auto AsyncMutex::async_lock(CompletionToken&& token) {
  return boost::asio::async_initiate<CompletionToken, void(boost::system::error_code, Guard)>(
      [core = core_](auto handler) {
        auto slot = boost::asio::get_associated_cancellation_slot(handler);
        auto waiter = std::make_shared<Waiter>();
        waiter->complete =
            detail::complete_on_own_executor<boost::system::error_code, Guard>(std::move(handler));
        if (slot.is_connected()) {
          slot.assign([core = std::weak_ptr<Core>(core),
                       weak = std::weak_ptr<Waiter>(waiter)](boost::asio::cancellation_type) {
            cancel(core, weak);
          });
        }
        enqueue(core, std::move(waiter));
      },
      token);
}

// A cancellation flag shared by every copy of the token. Thread-safe.
class CancellationToken {
 public:
  CancellationToken() = default;  // a fresh, not cancelled state

  // Sets the flag (once and for all) and wakes every waiter.
  void cancel() { waiters_.close(); }
  bool is_cancelled() const noexcept { return waiters_.closed(); }

  // Completes when the token is cancelled, at once if it already is. Throws
  // boost::system::system_error(operation_aborted) when the wait itself is cancelled.
  boost::asio::awaitable<void> cancelled() const;

  // cancelled() for any completion token; signature void(boost::system::error_code).
  template <class CompletionToken>
  auto async_wait(CompletionToken&& token) const {
    return waiters_.async_wait(std::forward<CompletionToken>(token));
  }

 private:
  detail::WaiterList waiters_;
};

// A program's end, once every runtime whose coroutines used run_blocking has stopped: waits up
// to `limit` for the jobs still running on the blocking pool (a register exchange, a file
// checksum, an HTTP request whose coroutine is gone) to finish, then ends the pool's threads.
// False, with the pool left as it is, when a job still runs at the limit: the caller must then
// end the process without running the static destructors that job may still be using
// (std::_Exit). The pool serves no job after it returned true.
bool stop_blocking_pool(std::chrono::milliseconds limit);

// Waits up to `limit` until no run_blocking job runs (for a test that must not release what a job
// it left running still uses); false at the limit. The pool goes on serving.
bool wait_for_blocking_jobs(std::chrono::milliseconds limit);

// Runs fn() on the blocking pool (a few threads of its own, started on first use) and resumes
// the awaiting coroutine on its own executor with fn's result; an exception from fn is rethrown
// there. fn cannot be interrupted once started: it must bound its own waiting. A coroutine whose
// runtime (a SharedIoContext) is shut down meanwhile is dropped then, never resumed.
template <class F>
boost::asio::awaitable<std::invoke_result_t<F>> run_blocking(F fn) {
  using Result = std::invoke_result_t<F>;
  static_assert(std::is_void_v<Result> || std::is_object_v<Result>,
                "run_blocking returns void or a value, not a reference");
  using Stored = std::conditional_t<std::is_void_v<Result>, std::monostate, Result>;

  // Written by the pool thread before it posts the resumption, read after resuming.
  std::optional<Stored> result;
  std::exception_ptr error;
  co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>, void()>(
      [&](auto handler) {
        auto resume = detail::complete_from_blocking<>(std::move(handler));
        detail::blocking_job_posted();
        // After resume() the coroutine's frame, and with it fn, result and error, may be gone.
        boost::asio::post(detail::blocking_pool(), [&, resume = std::move(resume)]() mutable {
          try {
            if constexpr (std::is_void_v<Result>) {
              fn();
              result.emplace();
            } else {
              result.emplace(fn());
            }
          } catch (...) {
            error = std::current_exception();
          }
          resume();
          detail::blocking_job_finished();
        });
      },
      boost::asio::use_awaitable);
  if (error) std::rethrow_exception(error);
  if constexpr (!std::is_void_v<Result>) co_return std::move(*result);
}

}  // namespace util
