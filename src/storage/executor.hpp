#pragma once
// The database thread "db" and the `Storage` handle.
//
// One thread owns the connection for the whole run of the service and runs every job, one at a
// time, in the order the jobs were queued; nothing else touches the connection, so nothing
// locks it. Any thread queues a job through a `Storage` handle and waits for the job's reply:
//
//   auto doc = co_await storage.run([doc](Connection& c) mutable -> DbResult<Document> {
//     if (auto r = model::save(doc, c); !r) return std::unexpected(r.error());
//     return doc;
//   });                                   // std::expected<Document, storage::Error>
//
// A job is any callable `DbResult<T>(Connection&)`; it owns copies of its arguments. A job
// needing several statements to be atomic opens its own transaction (in_transaction()).
// A failing job reaches its caller as Error::SqlError; a thread that has ended as Error::Closed.
// A job whose caller stopped waiting before its turn is skipped.

#include <chrono>
#include <concepts>
#include <condition_variable>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "storage/connection.hpp"
#include "storage/db_error.hpp"
#include "storage/error.hpp"

namespace storage {

template <class F>
concept Job = std::invocable<F&, Connection&> && requires(std::invoke_result_t<F&, Connection&> r) {
  typename std::invoke_result_t<F&, Connection&>::value_type;
  { r.error() } -> std::convertible_to<const DbError&>;
};

template <Job F>
using job_value_t = typename std::invoke_result_t<F&, Connection&>::value_type;

namespace detail {

// The reply slot of one job: written once by the database thread (or by the queue when the job
// is dropped unrun), read once by the caller. Either side sees when the other has gone.
template <class T>
class Reply {
 public:
  using Outcome = std::expected<T, Error>;

  // Delivers the outcome unless the caller has gone or an outcome was already delivered.
  void deliver(Outcome outcome) {
    std::unique_lock lock(mutex_);
    if (settled_ || receiver_gone_) return;
    settled_ = true;
    if (notify_) {
      auto notify = std::move(notify_);
      notify_ = nullptr;
      lock.unlock();
      notify(std::move(outcome));
      return;
    }
    outcome_ = std::move(outcome);
    lock.unlock();
    ready_.notify_all();
  }

  bool receiver_gone() const {
    std::lock_guard lock(mutex_);
    return receiver_gone_;
  }

  // The caller stops waiting: a job not yet run will be skipped, an outcome will be dropped.
  void abandon() {
    std::lock_guard lock(mutex_);
    receiver_gone_ = true;
    notify_ = nullptr;
  }

  // Asynchronous caller cancelled: answers it with Error::Cancelled at once (through its notifier).
  void cancel() {
    std::unique_lock lock(mutex_);
    if (settled_ || receiver_gone_) return;
    receiver_gone_ = true;
    settled_ = true;
    auto notify = std::move(notify_);
    notify_ = nullptr;
    lock.unlock();
    if (notify) notify(std::unexpected(Error(Error::Cancelled{})));
  }

  // For an asynchronous caller: called with the outcome instead of storing it.
  void set_notifier(std::move_only_function<void(Outcome)> notify) {
    std::lock_guard lock(mutex_);
    notify_ = std::move(notify);
  }

  // For a blocking caller.
  Outcome wait() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return outcome_.has_value(); });
    return std::move(*outcome_);
  }
  template <class Rep, class Period>
  bool wait_for(std::chrono::duration<Rep, Period> timeout) {
    std::unique_lock lock(mutex_);
    return ready_.wait_for(lock, timeout, [&] { return outcome_.has_value(); });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::optional<Outcome> outcome_;
  std::move_only_function<void(Outcome)> notify_;
  bool settled_ = false;
  bool receiver_gone_ = false;
};

// A queued job, type-erased. Dropped without having run, it tells its caller Error::Closed.
class QueuedJob {
 public:
  virtual ~QueuedJob() = default;
  virtual bool abandoned() const = 0;
  virtual void run(Connection& conn) = 0;
};

template <class T, class F>
class TypedJob final : public QueuedJob {
 public:
  TypedJob(F fn, std::shared_ptr<Reply<T>> reply) : fn_(std::move(fn)), reply_(std::move(reply)) {}
  ~TypedJob() override {
    if (!ran_) reply_->deliver(std::unexpected(Error(Error::Closed{})));
  }
  bool abandoned() const override { return reply_->receiver_gone(); }
  void run(Connection& conn) override {
    ran_ = true;
    auto result = invoke(conn);
    if (result) {
      if constexpr (std::is_void_v<T>) reply_->deliver({});
      else reply_->deliver(std::move(*result));
    } else {
      reply_->deliver(std::unexpected(Error(Error::SqlError{std::move(result.error())})));
    }
  }

 private:
  DbResult<T> invoke(Connection& conn) {
    // A job must not throw; if one does, its caller gets a failure and the thread lives on.
    try {
      auto r = std::invoke(fn_, conn);
      if (!r) return std::unexpected(DbError(r.error()));
      if constexpr (std::is_void_v<T>) return {};
      else return std::move(*r);
    } catch (const std::exception& e) {
      return std::unexpected(DbError::sqlite(/*SQLITE_ERROR*/ 1, std::string("job failed: ") + e.what()));
    } catch (...) {
      return std::unexpected(DbError::sqlite(/*SQLITE_ERROR*/ 1, "job failed"));
    }
  }

  F fn_;
  std::shared_ptr<Reply<T>> reply_;
  bool ran_ = false;
};

// The job channel and the stop channel, sharing one lock. The channel counts its senders (live
// `Storage` handles); with none left and no job queued, the thread sees it disconnected.
class Channel {
 public:
  enum class Event { Job, Disconnected, Stop };

  // Queues a job; false (the job is handed back) when the thread has ended.
  bool push(std::unique_ptr<QueuedJob>& job);
  void add_sender();
  void remove_sender();
  // Sends the stop signal; false when the thread has already ended.
  bool signal_stop();

  // Waits for the next event. A job and a stop signal waiting together are taken in random order.
  Event next(std::unique_ptr<QueuedJob>& job);
  // The thread is ending: no job is accepted any more; returns the jobs still queued.
  std::deque<std::unique_ptr<QueuedJob>> close();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::unique_ptr<QueuedJob>> jobs_;
  std::size_t senders_ = 0;
  bool stop_signalled_ = false;
  bool closed_ = false;
  std::uint64_t coin_ = 0;
};

// One registered sender; copies of a `Storage` share it.
class Sender {
 public:
  explicit Sender(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) { channel_->add_sender(); }
  ~Sender() { channel_->remove_sender(); }
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;
  Channel& channel() const { return *channel_; }

 private:
  std::shared_ptr<Channel> channel_;
};

}  // namespace detail

// The caller's side of a job submitted from a plain thread. Dropping it before the reply tells
// the database thread not to run the job if its turn has not come.
template <class T>
class Pending {
 public:
  explicit Pending(std::shared_ptr<detail::Reply<T>> reply) : reply_(std::move(reply)) {}
  Pending(Pending&&) noexcept = default;
  Pending& operator=(Pending&&) noexcept = default;
  ~Pending() {
    if (reply_) reply_->abandon();
  }

  // Blocks until the reply: the job's value, Error::SqlError, or Error::Closed.
  std::expected<T, Error> get() {
    auto outcome = reply_->wait();
    reply_.reset();
    return outcome;
  }
  template <class Rep, class Period>
  bool wait_for(std::chrono::duration<Rep, Period> timeout) {
    return reply_->wait_for(timeout);
  }

 private:
  std::shared_ptr<detail::Reply<T>> reply_;
};

// The database handle: cheap to copy, safe to use from any thread. Dropping the last copy lets
// the database thread end.
class Storage {
 public:
  explicit Storage(std::shared_ptr<detail::Sender> sender) : sender_(std::move(sender)) {}

  // Queues `job` and suspends the calling coroutine until its reply, which is completed on the
  // coroutine's own executor. Cancelling the coroutine (a cancellation signal on its slot)
  // answers Error::Cancelled at once and keeps the job from running if it has not started.
  // The pending reply counts as work of that executor: its io_context must live until the
  // database thread has been stopped (the service drops its runtime after joining "db").
  template <Job F>
  boost::asio::awaitable<std::expected<job_value_t<F>, Error>> run(F job) const {
    return run_async(sender_, std::move(job));
  }
  // Same as run().
  template <Job F>
  boost::asio::awaitable<std::expected<job_value_t<F>, Error>> execute(F job) const {
    return run_async(sender_, std::move(job));
  }

  // Queues `job` from a plain thread; wait with Pending::get().
  template <Job F>
  Pending<job_value_t<F>> submit(F job) const {
    using T = job_value_t<F>;
    auto reply = std::make_shared<detail::Reply<T>>();
    enqueue<T>(*sender_, std::move(job), reply);
    return Pending<T>(std::move(reply));
  }

  // Queues `job` and blocks the calling thread until its reply. Never call it from a job.
  template <Job F>
  std::expected<job_value_t<F>, Error> run_blocking(F job) const {
    return submit(std::move(job)).get();
  }

 private:
  template <class T, class F>
  static void enqueue(detail::Sender& sender, F job, std::shared_ptr<detail::Reply<T>> reply) {
    std::unique_ptr<detail::QueuedJob> queued = std::make_unique<detail::TypedJob<T, F>>(std::move(job), std::move(reply));
    // When the thread has ended, the job stays here and dropping it answers Error::Closed.
    sender.channel().push(queued);
  }

  template <Job F>
  static boost::asio::awaitable<std::expected<job_value_t<F>, Error>> run_async(std::shared_ptr<detail::Sender> sender,
                                                                                 F job) {
    using T = job_value_t<F>;
    using Outcome = std::expected<T, Error>;
    co_return co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void(Outcome)>(
        [&sender, &job](auto handler) {
          auto reply = std::make_shared<detail::Reply<T>>();
          auto slot = boost::asio::get_associated_cancellation_slot(handler);
          auto work = boost::asio::make_work_guard(boost::asio::get_associated_executor(handler));
          reply->set_notifier([handler = std::move(handler), work = std::move(work), slot](Outcome outcome) mutable {
            auto executor = work.get_executor();
            boost::asio::post(executor, [handler = std::move(handler), outcome = std::move(outcome), slot]() mutable {
              if (slot.is_connected()) slot.clear();
              std::move(handler)(std::move(outcome));
            });
            work.reset();
          });
          if (slot.is_connected()) {
            slot.assign([weak = std::weak_ptr<detail::Reply<T>>(reply)](boost::asio::cancellation_type type) {
              if (type == boost::asio::cancellation_type::none) return;
              if (auto r = weak.lock()) r->cancel();
            });
          }
          enqueue<T>(*sender, std::move(job), std::move(reply));
        },
        boost::asio::use_awaitable);
  }

  std::shared_ptr<detail::Sender> sender_;
};

// The owner's side of the database thread: sends the stop signal and waits for the thread.
class DbThread {
 public:
  DbThread(std::shared_ptr<detail::Channel> channel, std::thread thread)
      : channel_(std::move(channel)), thread_(std::move(thread)) {}
  DbThread(DbThread&&) noexcept = default;
  DbThread& operator=(DbThread&&) = delete;
  ~DbThread() { stop(); }

  // Sends the stop signal (ignored when the thread has already ended) and waits for the thread.
  // Jobs still queued then are not run; their callers get Error::Closed.
  void stop();

 private:
  std::shared_ptr<detail::Channel> channel_;
  std::thread thread_;
};

namespace executor {

struct Started {
  Storage storage;
  DbThread thread;
};

// Starts the thread "db" with `conn` (the connection storage::open returned) and returns the
// first handle and the thread's owner side.
std::expected<Started, Error> start(Connection conn);

// The body of the database thread: runs jobs until the stop signal or until every handle has
// gone, then drops the queued jobs and closes the connection.
void run(Connection conn, std::shared_ptr<detail::Channel> channel);

}  // namespace executor

}  // namespace storage
