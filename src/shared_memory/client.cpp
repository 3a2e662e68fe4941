#include "shared_memory/client.hpp"

#include <algorithm>
#include <string>

#include "shared_memory/exchange_state.hpp"
#include "shared_memory/mapping_steps.hpp"
#include "util/log.hpp"

namespace tessel_shared_memory::v2 {
namespace detail_client {

constexpr std::string_view kClientTarget = "tessel_shared_memory::v2";
// How often a waiting client looks at the state and progress words.
constexpr std::chrono::milliseconds kLookEvery{100};

namespace xs = exchange_state;

std::string ms_text(std::chrono::steady_clock::duration length) {
  return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(length).count()) + " ms";
}

}  // namespace detail_client

using namespace detail_client;

std::expected<SharedMemoryClient, Error> SharedMemoryClient::open(ClientTimings timings) {
  return open(kChannelV3.name, timings);
}

std::expected<SharedMemoryClient, Error> SharedMemoryClient::open(std::string_view name, ClientTimings timings) {
  auto config = channel_config(name);
  if (!config) return std::unexpected(Error{Error::Kind::Open, config.error().text});
  auto mapping = platform::SharedMapping::open(*config);
  if (!mapping) return std::unexpected(Error{Error::Kind::Open, mapping.error().message});
  return SharedMemoryClient(std::move(*mapping), timings);
}

Error SharedMemoryClient::channel_gone(std::uint32_t state) const {
  if (xs::closed(state))
    return {Error::Kind::Other, "the service closed the channel " + mapping_.system_name() + " before it replied"};
  return {Error::Kind::Other, "the service made the channel " + mapping_.system_name() + " anew before it replied"};
}

std::expected<Message, Error> SharedMemoryClient::exchange(std::string_view request) {
  if (request.size() > kMaxMessage)
    return std::unexpected(Error{Error::Kind::Other, "a message of " + std::to_string(request.size()) +
                                                         " bytes exceeds the limit of " +
                                                         std::to_string(kMaxMessage) + " bytes"});
  auto client_lock = steps::lock_taking_over(mapping_, kClientLock, kClientTarget);
  if (!client_lock) return std::unexpected(client_lock.error());
  mapping_.reset(kReplyWritten);
  mapping_.reset(kRequestTaken);
  started_ = std::chrono::steady_clock::now();

  auto state = mapping_.header_word(xs::kStateWord);
  std::uint32_t seen = state.load();
  if (xs::closed(seen)) return std::unexpected(channel_gone(seen));
  // A chunk offered by a client that ended before it could withdraw it: nobody waits for it.
  if (xs::phase(seen) == xs::Phase::Offered)
    state.compare_exchange_strong(seen, xs::word(xs::ticket(seen), xs::Phase::Withdrawn));
  ticket_ = xs::next_ticket(seen);

  if (request.empty()) {
    // Nothing is sent, so nothing can be taken: the plain wait, which runs out.
    if (auto first = steps::await(mapping_, kReplyWritten, timings_.first_reply); !first)
      return std::unexpected(first.error());
    return receive();
  }

  std::size_t chunks = 0;
  for (std::size_t position = 0; position < request.size();) {
    if (auto holds = steps::region_holds(mapping_, kRequestLock, kChunkAreaSize); !holds)
      return std::unexpected(holds.error());
    const ChunkHeader chunk = next_chunk(request.size(), position);
    {
      auto guard = steps::lock(mapping_, kRequestLock);
      if (!guard) return std::unexpected(guard.error());
      ChunkArea(guard->bytes()).write(chunk, request.substr(position, chunk.length));
    }
    if (auto taken = offer(); !taken) return std::unexpected(taken.error());
    position += chunk.length;
    if (on_request_chunk_acked) on_request_chunk_acked(++chunks);
  }
  if (auto first = await_server(kReplyWritten, timings_.first_reply); !first) return std::unexpected(first.error());
  return receive();
}

std::expected<void, Error> SharedMemoryClient::offer() {
  auto state = mapping_.header_word(xs::kStateWord);
  const std::uint32_t offered = xs::word(ticket_, xs::Phase::Offered);
  const std::uint32_t taken = xs::word(ticket_, xs::Phase::Taken);
  // Only the server changes the word besides the client holding the client lock: the swap fails
  // only when it closes or re-makes the channel meanwhile.
  for (std::uint32_t seen = state.load(); !state.compare_exchange_weak(seen, offered);)
    if (xs::closed(seen)) return std::unexpected(channel_gone(seen));
  if (auto sent = steps::signal(mapping_, kRequestWritten); !sent) return std::unexpected(sent.error());

  const auto deadline = std::chrono::steady_clock::now() + timings_.chunk;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    auto acked = mapping_.wait(kRequestTaken, std::clamp(left, std::chrono::milliseconds(0), kLookEvery));
    const std::uint32_t seen = state.load();
    const bool answered = (seen & ~xs::kClosed) == xs::word(ticket_, xs::Phase::Replied);
    if (acked) {
      if (seen == taken || answered) return {};
      // An ack left over from a chunk of an earlier client: ours is still on offer.
      if (seen == offered) continue;
      return std::unexpected(channel_gone(seen));
    }
    if (seen == taken || answered) return await_server(kRequestTaken, timings_.chunk);  // the ack on its way
    if (seen != offered) {
      if (xs::ticket(seen) == ticket_ && xs::phase(seen) == xs::Phase::Withdrawn)
        return std::unexpected(Error{Error::Kind::Other, "the service refused the request chunk"});
      return std::unexpected(channel_gone(seen));
    }
    if (std::chrono::steady_clock::now() < deadline) continue;
    std::uint32_t expected = offered;
    if (state.compare_exchange_strong(expected, xs::word(ticket_, xs::Phase::Withdrawn)))
      return std::unexpected(Error{Error::Kind::Other, "event " + std::to_string(kRequestTaken) + " of " +
                                                           mapping_.system_name() + " was not set within " +
                                                           ms_text(timings_.chunk) +
                                                           ": the request was withdrawn and will not run"});
    // The server took it just now.
    if (expected == taken || (expected & ~xs::kClosed) == xs::word(ticket_, xs::Phase::Replied))
      return await_server(kRequestTaken, timings_.chunk);
    return std::unexpected(channel_gone(expected));
  }
}

std::expected<void, Error> SharedMemoryClient::await_server(std::size_t event, std::chrono::milliseconds limit) {
  auto state = mapping_.header_word(xs::kStateWord);
  auto progress = mapping_.header_word(xs::kProgressWord);
  const std::uint32_t taken = xs::word(ticket_, xs::Phase::Taken);
  const std::uint32_t replied = xs::word(ticket_, xs::Phase::Replied);
  const auto start = std::chrono::steady_clock::now();
  auto last_change = start;
  std::uint32_t last_progress = progress.load(std::memory_order_acquire);
  bool extended = false;
  for (;;) {
    const bool signalled = mapping_.wait(event, kLookEvery).has_value();
    const std::uint32_t seen = state.load();
    // A reply chunk is there for this request even when the server went after writing it.
    const bool answered = (seen & ~xs::kClosed) == replied;
    if (signalled && (answered || (event == kRequestTaken && seen == taken))) return {};
    // The server leaves the state so until the next request is offered.
    if (seen != taken && seen != replied) return std::unexpected(channel_gone(seen));
    if (signalled) continue;  // a signal left from an earlier exchange
    const auto now = std::chrono::steady_clock::now();
    if (const std::uint32_t p = progress.load(std::memory_order_acquire); p != last_progress) {
      last_progress = p;
      last_change = now;
    }
    if (now - started_ >= timings_.ceiling)
      return std::unexpected(Error{Error::Kind::Other, "event " + std::to_string(event) + " of " +
                                                           mapping_.system_name() + " was not set within " +
                                                           ms_text(now - start) + ": the exchange reached its limit of " +
                                                           ms_text(timings_.ceiling)});
    if (now - start >= limit && now - last_change >= timings_.stall) {
      if (last_change == start)
        return std::unexpected(Error{Error::Kind::Other, "event " + std::to_string(event) + " of " +
                                                             mapping_.system_name() + " was not set within " +
                                                             ms_text(limit)});
      return std::unexpected(Error{Error::Kind::Other, "event " + std::to_string(event) + " of " +
                                                           mapping_.system_name() + " was not set within " +
                                                           ms_text(now - start) + ": the service's progress stopped " +
                                                           ms_text(now - last_change) + " ago"});
    }
    if (!extended && now - start >= limit) {
      extended = true;
      if (on_wait_extended) on_wait_extended();
    }
  }
}

std::expected<Message, Error> SharedMemoryClient::receive() {
  Message reply;
  for (;;) {
    if (auto holds = steps::region_holds(mapping_, kReplyLock, kChunkAreaSize); !holds)
      return std::unexpected(holds.error());
    bool last = false;
    {
      auto guard = steps::lock(mapping_, kReplyLock);
      if (!guard) return std::unexpected(guard.error());
      ChunkArea area(guard->bytes());
      auto received = receive_chunk(area.header(), area.payload(), reply);
      if (!received) {
        util::log::get(kClientTarget).debug("{}", received.error());
        return std::unexpected(Error{Error::Kind::Other, "Ошибка формата входящего сообщения."});
      }
      area.mark_read();
      last = *received;
    }
    if (auto taken = steps::signal(mapping_, kReplyTaken); !taken) return std::unexpected(taken.error());
    if (last) return reply;
    if (auto next = await_server(kReplyWritten, timings_.chunk); !next) return std::unexpected(next.error());
  }
}

}  // namespace tessel_shared_memory::v2
