#include "shared_memory/server.hpp"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "shared_memory/exchange_state.hpp"

#include "shared_memory/mapping_steps.hpp"
#include "util/log.hpp"

namespace tessel_shared_memory::v2 {
namespace detail_server {

constexpr std::string_view kTarget = "tessel_shared_memory::v2";

enum class State { WaitRequest, ReadRequest, SendAck, WriteResponse, SendResponse, WaitAck };

void store_version(std::span<std::uint8_t> region, std::uint32_t version) {
  for (int i = 0; i < 4; ++i) region[i] = static_cast<std::uint8_t>(version >> (8 * i));
}

}  // namespace detail_server

using namespace detail_server;
namespace xs = exchange_state;

std::expected<SharedMemoryServer, Error> SharedMemoryServer::create(const ChannelConfig& channel,
                                                                    std::unique_ptr<RequestHandler> handler,
                                                                    ServerTimings timings) {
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
  return SharedMemoryServer(std::move(*mapping), std::move(handler), timings);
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

Message SharedMemoryServer::handle(Message request) {
  Message reply;
  std::exception_ptr failure;
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::thread worker([&] {
    try {
      reply = handler_->handle(std::move(request));
    } catch (...) {
      failure = std::current_exception();
    }
    std::lock_guard lock(mutex);
    done = true;
    finished.notify_one();
  });
  {
    std::unique_lock lock(mutex);
    while (!finished.wait_for(lock, timings_.progress, [&] { return done; })) advance_progress();
  }
  worker.join();
  advance_progress();
  if (failure) std::rethrow_exception(failure);
  return reply;
}

std::expected<void, Error> SharedMemoryServer::serve(const std::atomic<bool>& stop) {
  auto& log = util::log::get(kTarget);
  State state = State::WaitRequest;
  bool request_complete = false;
  bool last_sent = false;
  std::size_t position = 0;
  std::chrono::milliseconds ack_waited{};  // how long the current reply chunk's ack has been awaited
  buffer_.clear();

  for (;;) {
    switch (state) {
      case State::WaitRequest: {
        if (mapping_.wait(kRequestWritten, timings_.idle_wait())) {
          state = State::ReadRequest;
          break;
        }
        if (!stop.load()) break;
        // A stop answers every request already offered and refuses every later one at once:
        // the closed mark and an offer cannot both win the state word.
        auto word = mapping_.header_word(xs::kStateWord);
        std::uint32_t seen = word.load();
        if (xs::phase(seen) == xs::Phase::Offered) {
          state = State::ReadRequest;
          break;
        }
        if (!word.compare_exchange_strong(seen, seen | xs::kClosed)) break;  // an offer came meanwhile
        log.trace("SharedMemoryServer::serve() shutdown");
        return {};
      }

      case State::ReadRequest: {
        log.trace("read request");
        auto guard = steps::lock_region(mapping_, kRequestLock, kChunkAreaSize);
        if (!guard) return std::unexpected(guard.error());
        // The chunk is ours only if the swap wins over its client's withdrawal.
        auto word = mapping_.header_word(xs::kStateWord);
        std::uint32_t offered = word.load();
        if (xs::phase(offered) != xs::Phase::Offered ||
            !word.compare_exchange_strong(offered, xs::word(xs::ticket(offered), xs::Phase::Taken))) {
          log.debug("request chunk not taken: its client withdrew it");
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
          word.store(xs::word(ticket_, xs::Phase::Withdrawn));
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
        state = request_complete ? State::WriteResponse : State::WaitRequest;
        break;

      case State::WriteResponse: {
        if (request_complete) {
          log.trace("create response");
          buffer_ = handle(std::move(buffer_));
          request_complete = false;
          position = 0;
          log.trace("response created");
          std::uint32_t taken = xs::word(ticket_, xs::Phase::Taken);
          if (!mapping_.header_word(xs::kStateWord).compare_exchange_strong(taken, xs::word(ticket_, xs::Phase::Replied))) {
            // Its client gave up (its ceiling, or it ended) and another has offered a request
            // meanwhile: nobody waits for this reply.
            log.debug("reply not written: its client is gone");
            buffer_.clear();
            state = State::WaitRequest;
            break;
          }
        }
        log.trace("write response");
        if (auto holds = steps::region_holds(mapping_, kReplyLock, kChunkAreaSize); !holds)
          return std::unexpected(holds.error());
        // An ack left over from an earlier client must not count for this chunk.
        mapping_.reset(kReplyTaken);
        auto guard = steps::lock(mapping_, kReplyLock);
        if (!guard) return std::unexpected(guard.error());
        const ChunkHeader chunk = next_chunk(buffer_.size(), position);
        ChunkArea(guard->bytes()).write(chunk, std::string_view(buffer_).substr(position, chunk.length));
        advance_progress();
        last_sent = chunk.last == 1;
        position += chunk.length;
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
        const std::uint32_t seen = mapping_.header_word(xs::kStateWord).load();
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
