#include "util/async.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <vector>

#include <boost/asio/error.hpp>

namespace util {

namespace detail {

boost::asio::thread_pool& blocking_pool() {
  // Register I/O waits on serial lines and sockets rather than computing, so a handful of
  // threads serves several devices at once.
  static boost::asio::thread_pool pool(8);
  return pool;
}

// Never destroyed: jobs may still finish while the program's static objects go.
struct BlockingJobs {
  std::mutex mutex;
  std::condition_variable idle;
  std::size_t running = 0;
};
BlockingJobs& blocking_jobs() {
  static auto* jobs = new BlockingJobs();
  return *jobs;
}

void blocking_job_posted() {
  std::lock_guard lock(blocking_jobs().mutex);
  ++blocking_jobs().running;
}

void blocking_job_finished() {
  auto& jobs = blocking_jobs();
  std::lock_guard lock(jobs.mutex);
  if (--jobs.running == 0) jobs.idle.notify_all();
}

}  // namespace detail

bool wait_for_blocking_jobs(std::chrono::milliseconds limit) {
  auto& jobs = detail::blocking_jobs();
  std::unique_lock lock(jobs.mutex);
  return jobs.idle.wait_for(lock, limit, [&] { return jobs.running == 0; });
}

bool stop_blocking_pool(std::chrono::milliseconds limit) {
  if (!wait_for_blocking_jobs(limit)) return false;
  detail::blocking_pool().stop();
  detail::blocking_pool().join();
  return true;
}

// ---- AsyncMutex -----------------------------------------------------------------------------

struct AsyncMutex::Core {
  mutable std::mutex mutex;
  bool locked = false;  // stays true while the lock passes from a guard to the next waiter
  std::deque<std::shared_ptr<Waiter>> waiters;

  // Releases the lock held by a guard: hands it to the first waiter or frees it.
  static void release(std::shared_ptr<Core> self) {
    std::shared_ptr<Waiter> next;
    {
      std::lock_guard lock(self->mutex);
      if (self->waiters.empty()) {
        self->locked = false;
        return;
      }
      next = std::move(self->waiters.front());
      self->waiters.pop_front();
    }
    // Completed outside the state lock: a blocking waiter wakes at once, a coroutine is posted
    // to its executor together with the guard, which passes the lock on if never delivered.
    next->complete({}, Guard(std::move(self)));
  }
};

AsyncMutex::Guard& AsyncMutex::Guard::operator=(Guard&& other) noexcept {
  if (this != &other) {
    unlock();
    core_ = std::move(other.core_);
  }
  return *this;
}

AsyncMutex::Guard::~Guard() { unlock(); }

void AsyncMutex::Guard::unlock() {
  if (core_) Core::release(std::move(core_));
  core_.reset();
}

AsyncMutex::AsyncMutex() : core_(std::make_shared<Core>()) {}

AsyncMutex::~AsyncMutex() = default;

boost::asio::awaitable<AsyncMutex::Guard> AsyncMutex::lock() {
  if (auto guard = try_lock()) co_return std::move(*guard);
  co_return co_await async_lock(boost::asio::use_awaitable);
}

std::optional<AsyncMutex::Guard> AsyncMutex::try_lock() {
  std::lock_guard lock(core_->mutex);
  if (core_->locked) return std::nullopt;
  core_->locked = true;
  return Guard(core_);
}

AsyncMutex::Guard AsyncMutex::lock_blocking() {
  std::promise<Guard> granted;
  std::future<Guard> future = granted.get_future();
  auto waiter = std::make_shared<Waiter>();
  waiter->complete = [granted = std::move(granted)](boost::system::error_code, Guard guard) mutable {
    granted.set_value(std::move(guard));
  };
  enqueue(core_, std::move(waiter));
  return future.get();
}

std::size_t AsyncMutex::waiters() const {
  std::lock_guard lock(core_->mutex);
  return core_->waiters.size();
}

void AsyncMutex::enqueue(const std::shared_ptr<Core>& core, std::shared_ptr<Waiter> waiter) {
  {
    std::lock_guard lock(core->mutex);
    if (core->locked) {
      core->waiters.push_back(std::move(waiter));
      return;
    }
    core->locked = true;
  }
  waiter->complete({}, Guard(core));
}

void AsyncMutex::cancel(const std::weak_ptr<Core>& weak_core, const std::weak_ptr<Waiter>& weak_waiter) {
  const auto core = weak_core.lock();
  const auto waiter = weak_waiter.lock();
  if (!core || !waiter) return;
  {
    std::lock_guard lock(core->mutex);
    const auto it = std::find(core->waiters.begin(), core->waiters.end(), waiter);
    if (it == core->waiters.end()) return;  // already granted: the guard is on its way
    core->waiters.erase(it);
  }
  waiter->complete(boost::asio::error::operation_aborted, Guard());
}

// ---- WaiterList -----------------------------------------------------------------------------

namespace detail {

struct WaiterList::State {
  mutable std::mutex mutex;
  std::atomic<bool> closed{false};
  std::vector<std::shared_ptr<Waiter>> waiters;
};

WaiterList::WaiterList() : state_(std::make_shared<State>()) {}

void WaiterList::wake_all() const { take_all(false); }

void WaiterList::close() const { take_all(true); }

void WaiterList::take_all(bool close) const {
  std::vector<std::shared_ptr<Waiter>> woken;
  {
    std::lock_guard lock(state_->mutex);
    if (close) state_->closed.store(true);
    woken.swap(state_->waiters);
  }
  // Completed outside the lock: each completion only posts to the waiter's executor.
  for (const auto& waiter : woken) waiter->complete({});
}

bool WaiterList::closed() const noexcept { return state_->closed.load(); }

std::size_t WaiterList::size() const {
  std::lock_guard lock(state_->mutex);
  return state_->waiters.size();
}

void WaiterList::enqueue(const std::shared_ptr<State>& state, std::shared_ptr<Waiter> waiter) {
  {
    std::lock_guard lock(state->mutex);
    if (!state->closed.load()) {
      state->waiters.push_back(std::move(waiter));
      return;
    }
  }
  waiter->complete({});
}

void WaiterList::cancel_wait(const std::weak_ptr<State>& weak_state,
                             const std::weak_ptr<Waiter>& weak_waiter) {
  const auto state = weak_state.lock();
  const auto waiter = weak_waiter.lock();
  if (!state || !waiter) return;
  {
    std::lock_guard lock(state->mutex);
    const auto it = std::find(state->waiters.begin(), state->waiters.end(), waiter);
    if (it == state->waiters.end()) return;  // already woken
    state->waiters.erase(it);
  }
  waiter->complete(boost::asio::error::operation_aborted);
}

}  // namespace detail

// ---- CancellationToken ----------------------------------------------------------------------

boost::asio::awaitable<void> CancellationToken::cancelled() const {
  if (is_cancelled()) co_return;
  co_await async_wait(boost::asio::use_awaitable);
}

}  // namespace util
