#include "storage/executor.hpp"

#include <pthread.h>

#include <random>
#include <system_error>

#include "util/log.hpp"

namespace storage {

namespace detail {

bool Channel::push(std::unique_ptr<QueuedJob>& job) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    jobs_.push_back(std::move(job));
  }
  changed_.notify_one();
  return true;
}

void Channel::add_sender() {
  std::lock_guard lock(mutex_);
  ++senders_;
}

void Channel::remove_sender() {
  {
    std::lock_guard lock(mutex_);
    --senders_;
  }
  changed_.notify_one();
}

bool Channel::signal_stop() {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    stop_signalled_ = true;
  }
  changed_.notify_one();
  return true;
}

Channel::Event Channel::next(std::unique_ptr<QueuedJob>& job) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return stop_signalled_ || !jobs_.empty() || senders_ == 0; });
  const bool jobs_ready = !jobs_.empty() || senders_ == 0;
  bool take_stop = stop_signalled_;
  if (take_stop && jobs_ready) {
    // Neither side has priority: a waiting stop and waiting jobs are taken in random order.
    if (coin_ == 0) coin_ = std::random_device{}() | 1;
    coin_ ^= coin_ << 13;
    coin_ ^= coin_ >> 7;
    coin_ ^= coin_ << 17;
    take_stop = (coin_ & 1) != 0;
  }
  if (take_stop) return Event::Stop;
  if (jobs_.empty()) return Event::Disconnected;
  job = std::move(jobs_.front());
  jobs_.pop_front();
  return Event::Job;
}

std::deque<std::unique_ptr<QueuedJob>> Channel::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  return std::exchange(jobs_, {});
}

}  // namespace detail

void DbThread::stop() {
  if (!thread_.joinable()) return;
  channel_->signal_stop();  // fails only when the thread has ended by itself: then just wait
  thread_.join();
}

namespace executor {

void run(Connection conn, std::shared_ptr<detail::Channel> channel) {
  auto& log = util::log::get("storage::executor");
  for (;;) {
    std::unique_ptr<detail::QueuedJob> job;
    auto event = channel->next(job);
    if (event == detail::Channel::Event::Stop) {
      log.debug("Shutdown signal received, exit.");
      break;
    }
    if (event == detail::Channel::Event::Disconnected) {
      log.warn("All storage connection closed, exit.");
      break;
    }
    if (job->abandoned()) continue;  // nobody waits: not run (its reply is dropped with it)
    job->run(conn);
    if (conn.in_transaction()) {
      // A transaction never spans two jobs: one left open by a job is undone here.
      log.error("Задание БД оставило открытую транзакцию, выполняется откат");
      (void)conn.execute_batch("ROLLBACK");
    }
  }
  // Queued jobs are dropped unrun; dropping them tells their callers no reply will come.
  channel->close().clear();
  // `conn` closes as it goes out of scope.
}

std::expected<Started, Error> start(Connection conn) {
  auto channel = std::make_shared<detail::Channel>();
  Storage storage(std::make_shared<detail::Sender>(channel));
  std::thread thread;
  try {
    thread = std::thread([conn = std::move(conn), channel]() mutable {
      util::log::name_thread("db");  // also the name its failure record gives it
      run(std::move(conn), std::move(channel));
    });
  } catch (const std::system_error& e) {
    return std::unexpected(Error::ThreadStartError{e.code()});
  }
  return Started{std::move(storage), DbThread(std::move(channel), std::move(thread))};
}

}  // namespace executor

}  // namespace storage
