#include "backend/marking/session.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <string_view>
#include <utility>

#include "backend/marking/codes.hpp"

namespace backend::marking {

std::size_t CodeBytesHash::operator()(const std::vector<std::uint8_t>& bytes) const noexcept {
  return std::hash<std::string_view>{}(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

MarkingSession::MarkingSession(MarkingOptions options) : options_(std::move(options)) {}

MarkingSession::~MarkingSession() = default;

std::expected<RequestState, Error> MarkingSession::request_state() const {
  std::lock_guard lock(mutex_);
  if (!open_) return std::unexpected(Error::marking(kSessionNotOpen));
  if (!current_) return RequestState{};
  const auto& slot = *current_->slot;
  auto permit = current_->slot->permit.try_lock();
  if (!permit) return RequestState{RequestState::Kind::InProgress, current_->uid, std::nullopt};
  // The permit is ours until the end of this block: the check is over and wrote what it had.
  if (!slot.check_result) return RequestState{RequestState::Kind::FinishedWithoutResult, current_->uid, std::nullopt};
  return RequestState{RequestState::Kind::Done, current_->uid, slot.check_result};
}

void MarkingSession::clear_request() {
  std::optional<CodeRequest> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped = std::exchange(current_, std::nullopt);
  }
}

CheckedCodes MarkingSession::checked_codes() const {
  std::lock_guard lock(mutex_);
  return checked_;
}

void MarkingSession::open(const boost::asio::any_io_executor& executor) {
  std::optional<codes::TimerReceiver> new_timer;
  std::optional<CodeRequest> dropped;
  {
    std::lock_guard lock(mutex_);
    open_ = true;
    checked_.clear();  // the table keeps its buckets
    dropped = std::exchange(current_, std::nullopt);
    // A running timer keeps its hour: reopening does not restart it.
    if (!timer_) {
      auto [sender, receiver] = codes::TimerChannel::make();
      timer_ = std::move(sender);
      new_timer.emplace(std::move(receiver));
    }
  }
  // Started outside the lock; a stop sent meanwhile waits in the channel for the task.
  if (new_timer) {
    boost::asio::co_spawn(executor, codes::session_timer(shared_from_this(), std::move(*new_timer)),
                          boost::asio::detached);
  }
}

void MarkingSession::clear() {
  std::shared_ptr<codes::TimerChannel> timer;
  std::optional<CodeRequest> dropped;
  {
    std::lock_guard lock(mutex_);
    open_ = false;
    checked_.clear();
    dropped = std::exchange(current_, std::nullopt);
    timer = std::exchange(timer_, nullptr);
  }
  if (timer) timer->send_stop();
  // Dropping the sending end closes the channel as well.
}

bool MarkingSession::is_open() const {
  std::lock_guard lock(mutex_);
  return open_;
}

std::expected<std::pair<std::shared_ptr<ResultSlot>, util::AsyncMutex::Guard>, Error> MarkingSession::begin_request(
    std::string uid, std::vector<std::uint8_t> code) {
  std::lock_guard lock(mutex_);
  if (!open_) return std::unexpected(Error::marking(kSessionNotOpen));
  if (current_) return std::unexpected(Error::marking(kPreviousNotConfirmed));
  auto slot = std::make_shared<ResultSlot>();
  // A fresh slot's permit is free and nobody else knows the slot yet.
  auto permit = slot->permit.try_lock();
  current_ = CodeRequest{std::move(uid), std::move(code), slot};
  return std::pair{std::move(slot), std::move(*permit)};
}

std::optional<CodeRequest> MarkingSession::current_request() const {
  std::lock_guard lock(mutex_);
  return current_;
}

std::expected<void, Error> MarkingSession::accept_current(std::uint8_t confirmation) {
  std::lock_guard lock(mutex_);
  if (!current_) return std::unexpected(Error::marking(kNoRequest));
  const auto& slot = *current_->slot;
  {
    auto permit = current_->slot->permit.try_lock();
    if (!permit) return std::unexpected(Error::marking(kRequestInProgress));
    checked_.insert_or_assign(current_->code, CheckedCode{slot.request_data, slot.check_result, confirmation});
  }
  current_.reset();
  return {};
}

void MarkingSession::expire(const codes::TimerReceiver& receiver) {
  std::shared_ptr<codes::TimerChannel> timer;
  std::optional<CodeRequest> dropped;
  {
    // The test and the clearing in one hold: a close and a reopen cannot slip in between.
    std::lock_guard lock(mutex_);
    if (!timer_ || !receiver.fed_by(*timer_)) return;
    open_ = false;
    checked_.clear();
    dropped = std::exchange(current_, std::nullopt);
    timer = std::exchange(timer_, nullptr);
  }
  timer->send_stop();
}

}  // namespace backend::marking
