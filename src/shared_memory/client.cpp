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

Error SharedMemoryClient::refused() {
  may_have_run_ = false;
  return {Error::Kind::Other, "the service refused the request on " + mapping_.system_name() + ": it did not run"};
}

std::expected<Message, Error> SharedMemoryClient::exchange(std::string_view request) {
  started_ = std::chrono::steady_clock::now();
  may_have_run_ = false;
  auto reply = run(request);
  if (!reply && may_have_run_) reply.error().kind = Error::Kind::OutcomeUnknown;
  return reply;
}

std::expected<platform::SharedMapping::Guard, Error> SharedMemoryClient::take_client_lock() {
  auto state = mapping_.header_word(xs::kStateWord);
  auto progress = mapping_.header_word(xs::kProgressWord);
  std::uint32_t last_state = state.load();
  std::uint32_t last_progress = progress.load(std::memory_order_acquire);
  auto last_change = std::chrono::steady_clock::now();
  for (;;) {
    auto guard = mapping_.lock(kClientLock, kLookEvery);
    if (guard) {
      if (guard->abandoned())
        util::log::get(kClientTarget)
            .debug("lock {} of {} taken over from a process that ended holding it", kClientLock, mapping_.system_name());
      return std::move(*guard);
    }
    if (guard.error().kind != platform::MappingError::Kind::TimedOut)
      return std::unexpected(Error{Error::Kind::Lock, guard.error().message});
    // Its holder is working while the channel changes; a frozen holder, or a frozen server, is
    // not waited for.
    const auto now = std::chrono::steady_clock::now();
    const std::uint32_t s = state.load(), p = progress.load(std::memory_order_acquire);
    if (s != last_state || p != last_progress) {
      last_state = s;
      last_progress = p;
      last_change = now;
    }
    const std::string held = "lock " + std::to_string(kClientLock) + " of " + mapping_.system_name() +
                             " was held for " + ms_text(now - started_);
    if (now - started_ >= timings_.ceiling)
      return std::unexpected(Error{Error::Kind::Other, held + ": the exchange reached its limit of " +
                                                           ms_text(timings_.ceiling) + "; the request was not sent"});
    if (now - last_change >= timings_.stall)
      return std::unexpected(Error{Error::Kind::Other, held + " with no sign of life in the channel for " +
                                                           ms_text(now - last_change) + "; the request was not sent"});
  }
}

std::expected<Message, Error> SharedMemoryClient::run(std::string_view request) {
  if (request.size() > kMaxMessage)
    return std::unexpected(Error{Error::Kind::Other, "a message of " + std::to_string(request.size()) +
                                                         " bytes exceeds the limit of " +
                                                         std::to_string(kMaxMessage) + " bytes"});
  auto client_lock = take_client_lock();
  if (!client_lock) return std::unexpected(client_lock.error());
  mapping_.reset(kReplyWritten);
  mapping_.reset(kRequestTaken);

  auto state = mapping_.header_word(xs::kStateWord);
  std::uint32_t seen = state.load();
  if (xs::closed(seen)) return std::unexpected(channel_gone(seen));
  // A chunk offered by a client that ended before it could withdraw it: nobody waits for it.
  // Withdrawn before this client takes the offer lock, so the server never takes it for ours.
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
      // Taken over from a client that died writing its chunk: this chunk replaces every byte the
      // server reads, and that client never offered its own.
      auto guard = steps::lock_taking_over(mapping_, kRequestLock, kClientTarget);
      if (!guard) return std::unexpected(guard.error());
      ChunkArea(guard->bytes()).write(chunk, request.substr(position, chunk.length));
    }
    if (auto taken = offer(chunk.last == 1); !taken) return std::unexpected(taken.error());
    position += chunk.length;
    if (on_request_chunk_acked) on_request_chunk_acked(++chunks);
  }
  if (auto first = await_server(kReplyWritten, timings_.first_reply); !first) return std::unexpected(first.error());
  return receive();
}

std::expected<void, Error> SharedMemoryClient::offer(bool last) {
  auto state = mapping_.header_word(xs::kStateWord);
  const std::uint32_t offered = xs::word(ticket_, xs::Phase::Offered);
  const std::uint32_t taken = xs::word(ticket_, xs::Phase::Taken);
  // Held while the chunk is offered: the server takes an offer only from a client that holds it.
  // The server holds it only for a moment, to look.
  auto offer_lock = mapping_.lock(kOfferLock, timings_.chunk);
  if (!offer_lock)
    return std::unexpected(Error{offer_lock.error().kind == platform::MappingError::Kind::TimedOut ? Error::Kind::Other
                                                                                                   : Error::Kind::Lock,
                                 offer_lock.error().message + "; the request chunk was not offered"});
  // Only the server changes the word besides the client holding the client lock: the swap fails
  // only when it closes or re-makes the channel meanwhile.
  for (std::uint32_t seen = state.load(); !state.compare_exchange_weak(seen, offered);)
    if (xs::closed(seen)) return std::unexpected(channel_gone(seen));
  if (auto sent = steps::signal(mapping_, kRequestWritten); !sent) return std::unexpected(sent.error());

  // The chunk is the server's from the moment its swap is seen.
  auto seen_taken = [&](std::uint32_t seen) {
    const std::uint32_t phase = seen & ~xs::kClosed;  // taken even when the server went after it
    const bool is_taken = phase == taken || phase == xs::word(ticket_, xs::Phase::Replied);
    if (is_taken && last) may_have_run_ = true;
    return is_taken;
  };
  const auto deadline = std::chrono::steady_clock::now() + timings_.chunk;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    auto acked = mapping_.wait(kRequestTaken, std::clamp(left, std::chrono::milliseconds(0), kLookEvery));
    const std::uint32_t seen = state.load();
    if (acked) {
      if (seen_taken(seen)) return {};
      // An ack left over from a chunk of an earlier client: ours is still on offer.
      if (seen == offered) continue;
      if (seen == xs::word(ticket_, xs::Phase::Withdrawn)) return std::unexpected(refused());
      return std::unexpected(channel_gone(seen));
    }
    if (seen_taken(seen)) return await_server(kRequestTaken, timings_.chunk);  // the ack on its way
    if (seen != offered) {
      if (seen == xs::word(ticket_, xs::Phase::Withdrawn)) return std::unexpected(refused());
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
    if (seen_taken(expected)) return await_server(kRequestTaken, timings_.chunk);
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
    if ((seen & ~xs::kClosed) == xs::word(ticket_, xs::Phase::Withdrawn)) return std::unexpected(refused());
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
  std::size_t received = 0;  // the bytes of the reply taken so far
  for (;;) {
    if (auto holds = steps::region_holds(mapping_, kReplyLock, kChunkAreaSize); !holds)
      return std::unexpected(holds.error());
    bool last = false;
    {
      auto guard = steps::lock(mapping_, kReplyLock);
      if (!guard) return std::unexpected(guard.error());
      ChunkArea area(guard->bytes());
      const ChunkHeader chunk = area.header();
      // Woken by a server that went before it wrote the next chunk, the area still holds the
      // one taken last.
      if (!chunk_fault(chunk) && chunk.offset != received)
        return std::unexpected(Error{Error::Kind::Other, "the reply in " + mapping_.system_name() +
                                                             " ended at " + std::to_string(received) +
                                                             " bytes: the service went before it wrote the rest"});
      auto taken = receive_chunk(chunk, area.payload(), reply);
      if (!taken) {
        util::log::get(kClientTarget).debug("{}", taken.error());
        return std::unexpected(Error{Error::Kind::Other, "Ошибка формата входящего сообщения."});
      }
      area.mark_read();
      received += chunk.length;
      last = *taken;
    }
    if (auto taken = steps::signal(mapping_, kReplyTaken); !taken) return std::unexpected(taken.error());
    if (last) return reply;
    if (auto next = await_server(kReplyWritten, timings_.chunk); !next) return std::unexpected(next.error());
  }
}

}  // namespace tessel_shared_memory::v2
