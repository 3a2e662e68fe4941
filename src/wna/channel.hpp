#pragma once
// A multi-producer, single-consumer channel without a size limit between the tray's threads.
// Sending never blocks; it fails once the receiver is gone. Receiving waits for the next
// message and ends (nullopt) once every sender is gone and nothing is left to read.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

namespace wna {

// Why a receive found no message: every sender was gone.
inline constexpr std::string_view kClosedChannelText = "receiving on a closed channel";

namespace detail_channel {

template <class T>
struct Shared {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<T> items;
  std::size_t senders = 0;
  bool receiving = true;
};

}  // namespace detail_channel

template <class T>
class Receiver;

template <class T>
class Sender {
 public:
  Sender() = default;  // sends nowhere
  Sender(const Sender& other) : shared_(other.shared_) { attach(); }
  Sender(Sender&& other) noexcept : shared_(std::move(other.shared_)) {}
  Sender& operator=(Sender other) noexcept {
    std::swap(shared_, other.shared_);
    return *this;
  }
  ~Sender() { detach(); }

  // False when nobody will ever read it.
  bool send(T item) const {
    if (!shared_) return false;
    {
      std::lock_guard lock(shared_->mutex);
      if (!shared_->receiving) return false;
      shared_->items.push_back(std::move(item));
    }
    shared_->ready.notify_one();
    return true;
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel();

  explicit Sender(std::shared_ptr<detail_channel::Shared<T>> shared) : shared_(std::move(shared)) { attach(); }
  void attach() {
    if (!shared_) return;
    std::lock_guard lock(shared_->mutex);
    ++shared_->senders;
  }
  void detach() {
    if (!shared_) return;
    {
      std::lock_guard lock(shared_->mutex);
      --shared_->senders;
    }
    shared_->ready.notify_all();
    shared_.reset();
  }

  std::shared_ptr<detail_channel::Shared<T>> shared_;
};

template <class T>
class Receiver {
 public:
  Receiver(Receiver&& other) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept = default;
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() {
    if (!shared_) return;
    std::deque<T> dropped;  // destroyed outside the lock
    std::lock_guard lock(shared_->mutex);
    shared_->receiving = false;
    dropped.swap(shared_->items);
  }

  // The next message in the order sent; nullopt once no sender is left and nothing is queued.
  std::optional<T> recv() {
    std::unique_lock lock(shared_->mutex);
    shared_->ready.wait(lock, [&] { return !shared_->items.empty() || shared_->senders == 0; });
    if (shared_->items.empty()) return std::nullopt;
    T item = std::move(shared_->items.front());
    shared_->items.pop_front();
    return item;
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel();

  explicit Receiver(std::shared_ptr<detail_channel::Shared<T>> shared) : shared_(std::move(shared)) {}

  std::shared_ptr<detail_channel::Shared<T>> shared_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto shared = std::make_shared<detail_channel::Shared<T>>();
  return {Sender<T>(shared), Receiver<T>(shared)};
}

}  // namespace wna
