#include "shared_memory/server.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "shared_memory/exchange_state.hpp"

#include "shared_memory/mapping_steps.hpp"
#include "util/log.hpp"

namespace tessel_shared_memory::v2 {
namespace detail_server {

constexpr std::string_view kTarget = "tessel_shared_memory::v2";

enum class State { WaitRequest, ReadRequest, SendAck, RunRequest, WriteResponse, SendResponse, WaitAck };

void store_version(std::span<std::uint8_t> region, std::uint32_t version) {
  for (int i = 0; i < 4; ++i) region[i] = static_cast<std::uint8_t>(version >> (8 * i));
}

}  // namespace detail_server

using namespace detail_server;
namespace xs = exchange_state;

// Advances the progress word every `period` while a handler runs. One per server, for its whole
// life: a request costs two stores of the busy flag, never a thread.
class SharedMemoryServer::ProgressWorker {
 public:
  ProgressWorker(std::atomic_ref<std::uint32_t> progress, std::chrono::milliseconds period, const ThreadStart& start)
      : progress_(progress), period_(period) {
    auto body = [this] { run(); };
    thread_ = start ? start(body) : std::thread(body);
  }
  ~ProgressWorker() {
    {
      std::lock_guard lock(mutex_);
      ending_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
  }
  ProgressWorker(const ProgressWorker&) = delete;
  ProgressWorker& operator=(const ProgressWorker&) = delete;

  // Marks a handler running for as long as it lives.
  class Busy {
   public:
    explicit Busy(ProgressWorker& worker) : worker_(worker) { worker_.busy_.store(true, std::memory_order_release); }
    ~Busy() { worker_.busy_.store(false, std::memory_order_release); }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

   private:
    ProgressWorker& worker_;
  };

 private:
  void run() {
    std::unique_lock lock(mutex_);
    while (!ending_) {
      wake_.wait_for(lock, period_, [this] { return ending_; });
      if (busy_.load(std::memory_order_acquire)) progress_.fetch_add(1, std::memory_order_release);
    }
  }

  std::atomic_ref<std::uint32_t> progress_;
  std::chrono::milliseconds period_;
  std::atomic<bool> busy_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool ending_ = false;
  std::thread thread_;  // last: it starts once everything it uses is made
};

void SharedMemoryServer::WorkerEnd::operator()(ProgressWorker* worker) const { delete worker; }

SharedMemoryServer::SharedMemoryServer(platform::SharedMapping mapping, std::unique_ptr<RequestHandler> handler,
                                       ServerTimings timings, ThreadStart start_thread)
    : mapping_(std::move(mapping)),
      handler_(std::move(handler)),
      timings_(timings),
      start_thread_(std::move(start_thread)) {}

std::expected<SharedMemoryServer, Error> SharedMemoryServer::create(const ChannelConfig& channel,
                                                                    std::unique_ptr<RequestHandler> handler,
                                                                    ServerTimings timings, ThreadStart start_thread) {
  auto mapping = steps::create_or_open([&] { return channel_config(channel.name); }, kTarget);
  if (!mapping) return std::unexpected(mapping.error());
  {
    auto guard = steps::lock_region(*mapping, kVersionLock, kVersionLength);
    if (!guard) return std::unexpected(guard.error());
    store_version(guard->bytes(), channel.version);
  }
  // A mapping left by a server that died may still show the request it had taken: its client
  // must see that request gone (and give up at once), and nobody's request is offered yet.
  auto state = mapping->header_word(xs::kStateWord);
  state.store(xs::word(xs::ticket(state.load()), xs::Phase::Idle));
  return SharedMemoryServer(std::move(*mapping), std::move(handler), timings, std::move(start_thread));
}

SharedMemoryServer::~SharedMemoryServer() {
  if (!mapping_.mapped()) return;
  // A client still waiting on this mapping (its name goes with it) learns at once that no reply
  // will come.
  mapping_.header_word(xs::kStateWord).fetch_or(xs::kClosed);
  (void)mapping_.set(kRequestTaken);
  (void)mapping_.set(kReplyWritten);
}

void SharedMemoryServer::advance_progress() {
  mapping_.header_word(xs::kProgressWord).fetch_add(1, std::memory_order_release);
}

std::expected<bool, Error> SharedMemoryServer::offer_awaited(std::uint32_t offered) {
  // A waiting client holds the offer lock from before its offer shows until the offer is taken or
  // withdrawn: a lock we can take means the offer's client is gone (it ended, or went on without
  // it). Held, it is this offer's client: a client that takes the channel over withdraws a stale
  // offer before it takes the offer lock for its own.
  auto probe = mapping_.lock(kOfferLock, std::chrono::milliseconds(0));
  if (!probe && probe.error().kind == platform::MappingError::Kind::TimedOut) return true;
  if (!probe) return std::unexpected(Error{Error::Kind::Lock, probe.error().message});
  // While we hold the lock no client can offer: the swap withdraws exactly the stale offer.
  mapping_.header_word(xs::kStateWord)
      .compare_exchange_strong(offered, xs::word(xs::ticket(offered), xs::Phase::Withdrawn));
  util::log::get(kTarget).debug("request chunk not taken: its client is gone");
  return false;
}

void SharedMemoryServer::refuse_taken(std::string_view why) {
  util::log::get(kTarget).error("request not run: {}", why);
  std::uint32_t taken = xs::word(ticket_, xs::Phase::Taken);
  mapping_.header_word(xs::kStateWord).compare_exchange_strong(taken, xs::word(ticket_, xs::Phase::Withdrawn));
  (void)mapping_.set(kReplyWritten);
  buffer_.clear();
}

std::expected<bool, Error> SharedMemoryServer::may_run() {
  {
    // A process that died holding the reply lock may have died copying a reply: the lock is made
    // consistent (our next write replaces the whole chunk), but the request now is not run.
    auto guard = steps::lock_taking_over(mapping_, kReplyLock, kTarget);
    if (!guard) return std::unexpected(guard.error());
    if (guard->abandoned()) {
      refuse_taken("lock " + std::to_string(kReplyLock) + " of " + mapping_.system_name() +
                   " was left by a process that ended holding it");
      return false;
    }
  }
  if (!worker_) {
    try {
      worker_.reset(new ProgressWorker(mapping_.header_word(xs::kProgressWord), timings_.progress, start_thread_));
    } catch (const std::system_error& error) {
      refuse_taken(std::string("its worker cannot start: ") + error.what());
      return false;
    }
  }
  return true;
}

std::expected<void, Error> SharedMemoryServer::serve(const std::atomic<bool>& stop) {
  auto& log = util::log::get(kTarget);
  auto state_word = mapping_.header_word(xs::kStateWord);
  State state = State::WaitRequest;
  bool request_complete = false;
  bool last_sent = false;
  bool stopping = false;      // the stop was seen with an offer to answer
  std::uint32_t answered = 0;  // that offer's ticket
  std::size_t position = 0;
  std::chrono::milliseconds ack_waited{};  // how long the current reply chunk's ack has been awaited
  buffer_.clear();

  for (;;) {
    switch (state) {
      case State::WaitRequest: {
        if (stop.load()) {
          // The request offered when the stop is first seen is answered (all its chunks); every
          // later offer is refused, and the closed mark makes every later one fail at once.
          std::uint32_t seen = state_word.load();
          const bool offered = xs::phase(seen) == xs::Phase::Offered;
          if (offered && (!stopping || xs::ticket(seen) == answered)) {
            stopping = true;
            answered = xs::ticket(seen);
            state = State::ReadRequest;
            break;
          }
          const std::uint32_t closed =
              (offered ? xs::word(xs::ticket(seen), xs::Phase::Withdrawn) : seen) | xs::kClosed;
          if (!state_word.compare_exchange_strong(seen, closed)) break;  // an offer came meanwhile
          log.trace("SharedMemoryServer::serve() shutdown");
          return {};
        }
        if (mapping_.wait(kRequestWritten, timings_.idle_wait())) state = State::ReadRequest;
        break;
      }

      case State::ReadRequest: {
        log.trace("read request");
        auto guard = steps::lock_region(mapping_, kRequestLock, kChunkAreaSize);
        if (!guard) return std::unexpected(guard.error());
        // The chunk is ours only if its client still waits and the swap wins over its withdrawal.
        std::uint32_t offered = state_word.load();
        bool take = xs::phase(offered) == xs::Phase::Offered;
        if (take) {
          auto awaited = offer_awaited(offered);  // logs an offer whose client is gone
          if (!awaited) return std::unexpected(awaited.error());
          take = *awaited;
          if (take && !state_word.compare_exchange_strong(offered, xs::word(xs::ticket(offered), xs::Phase::Taken))) {
            take = false;
            log.debug("request chunk not taken: its client withdrew it");
          }
        } else {
          log.debug("request chunk not taken: its client withdrew it");
        }
        if (!take) {
          buffer_.clear();
          request_complete = false;
          state = State::WaitRequest;
          break;
        }
        advance_progress();
        if (xs::ticket(offered) != ticket_) {
          // The first chunk of a new request: what a withdrawn one left is dropped.
          ticket_ = xs::ticket(offered);
          buffer_.clear();
          request_complete = false;
        }
        const ChunkArea area(guard->bytes());
        auto received = receive_chunk(area.header(), area.payload(), buffer_);
        if (!received) {
          log.debug("{}", received.error());
          // Refused: the client, waiting for an ack that does not come, finds it so.
          state_word.store(xs::word(ticket_, xs::Phase::Withdrawn));
          buffer_.clear();
          request_complete = false;
          state = State::WaitRequest;
          break;
        }
        if (*received) request_complete = true;
        state = State::SendAck;
        break;
      }

      case State::SendAck:
        log.trace("send ack");
        if (auto sent = steps::signal(mapping_, kRequestTaken); !sent) return std::unexpected(sent.error());
        state = request_complete ? State::RunRequest : State::WaitRequest;
        break;

      case State::RunRequest: {
        request_complete = false;
        auto runs = may_run();
        if (!runs) return std::unexpected(runs.error());
        if (!*runs) {
          state = State::WaitRequest;
          break;
        }
        log.trace("create response");
        {
          const ProgressWorker::Busy busy(*worker_);
          buffer_ = handler_->handle(std::move(buffer_));
        }
        advance_progress();
        position = 0;
        log.trace("response created");
        state = State::WriteResponse;
        break;
      }

      case State::WriteResponse: {
        log.trace("write response");
        if (auto holds = steps::region_holds(mapping_, kReplyLock, kChunkAreaSize); !holds)
          return std::unexpected(holds.error());
        // An ack left over from an earlier client must not count for this chunk.
        mapping_.reset(kReplyTaken);
        const bool first = position == 0;
        {
          // Taken over from a process that ended holding it: the chunk written here replaces
          // every byte a reader takes.
          auto guard = steps::lock_taking_over(mapping_, kReplyLock, kTarget);
          if (!guard) return std::unexpected(guard.error());
          const ChunkHeader chunk = next_chunk(buffer_.size(), position);
          ChunkArea(guard->bytes()).write(chunk, std::string_view(buffer_).substr(position, chunk.length));
          last_sent = chunk.last == 1;
          position += chunk.length;
        }
        advance_progress();
        // Replied only once the reply is in the area, so a client never reads another's. The swap
        // fails when its client gave up (its ceiling, or it ended) and another has offered a
        // request meanwhile: nobody waits for this reply.
        std::uint32_t taken = xs::word(ticket_, xs::Phase::Taken);
        if (first && !state_word.compare_exchange_strong(taken, xs::word(ticket_, xs::Phase::Replied))) {
          log.debug("reply not written: its client is gone");
          buffer_.clear();
          state = State::WaitRequest;
          break;
        }
        state = State::SendResponse;
        break;
      }

      case State::SendResponse:
        log.trace("send response");
        if (auto sent = steps::signal(mapping_, kReplyWritten); !sent) return std::unexpected(sent.error());
        state = State::WaitAck;
        break;

      case State::WaitAck: {
        if (ack_waited == std::chrono::milliseconds{}) log.trace("wait for ack");
        if (mapping_.wait(kReplyTaken, timings_.idle_wait())) {
          ack_waited = {};
          if (last_sent) {
            buffer_.clear();
            state = State::WaitRequest;
          } else {
            state = State::WriteResponse;
          }
          break;
        }
        ack_waited += timings_.idle_wait();
        const std::uint32_t seen = state_word.load();
        if (xs::ticket(seen) != ticket_ && xs::phase(seen) == xs::Phase::Offered) {
          // The client gave up (only then can another take the client lock and offer): its
          // reply is not sent again, and the chunk it left untaken must not be read by the next
          // client as the answer to its own request.
          ack_waited = {};
          mapping_.reset(kReplyWritten);
          buffer_.clear();
          state = State::WaitRequest;
        } else if (stop.load() && (last_sent || ack_waited >= timings_.wait)) {
          // The last chunk stays readable in the client's view of the mapping after the server
          // drops it; a client that acks no chunk within a whole wait is not waited for.
          return {};
        }
        // Otherwise a slow client still gets its reply: the server waits on for its ack, a new
        // request or the stop flag.
        break;
      }
    }
  }
}

}  // namespace tessel_shared_memory::v2
