#pragma once
// The client side of a chunked channel: the add-in opens the channel for each call, makes one
// exchange and drops the client.
//
// An exchange holds the channel's client lock from its first chunk to its last reply chunk, so
// clients in different processes take turns; a lock left by a client that ended mid-exchange is
// taken over. The wait for that lock gives up, with nothing sent, once neither the state nor the
// progress word of the channel has changed for `timings.stall` (its holder is frozen, or the
// server is), and at `timings.ceiling` in any case. Before it sends, the client clears the reply
// and request-ack signals, so nothing left from an earlier client that gave up counts for this
// one. Request chunks wait `timings.chunk` for their ack, the first reply chunk
// `timings.first_reply`, each later one `timings.chunk`. Each request chunk is offered through
// the channel's state word, under the offer lock (exchange_state.hpp): one the server has not
// taken when its ack wait runs out is withdrawn, and the exchange fails with nothing run; once
// taken, every wait goes on past its limit while the server's progress word advances, up to
// `timings.ceiling` for the whole exchange (counted from the start of exchange()), and ends at
// once when the server drops or re-makes the channel. A reply chunk is checked before anything is
// copied or allocated: one outside its message, longer than the payload area or of a message over
// kMaxMessage bytes fails the exchange with "Ошибка формата входящего сообщения.".
//
// Every failure after the server took the last chunk of the request, unless the server refused
// the request unrun, is OutcomeUnknown: the request may have run. Every other failure means it
// did not run and never will.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string_view>

#include "platform/shared_mapping.hpp"
#include "shared_memory/channel.hpp"

namespace tessel_shared_memory::v2 {

class SharedMemoryClient {
 public:
  // Opens (never creates) the channel "ormix_tessel_ext_shared_mem_v3"; Open on failure.
  static std::expected<SharedMemoryClient, Error> open(ClientTimings timings = {});
  // Opens the channel `name` (tests reach the version 2 channel this way).
  static std::expected<SharedMemoryClient, Error> open(std::string_view name, ClientTimings timings = {});

  // One request and its reply. An empty request sends nothing, so the wait for the first reply
  // chunk runs out. A request over kMaxMessage bytes is refused with Other before anything is sent.
  std::expected<Message, Error> exchange(std::string_view request);

  // Called after each request chunk is acked, with the number of chunks acked so far (test
  // peers stop there to play a client that dies mid-request).
  std::function<void(std::size_t)> on_request_chunk_acked;
  // Called when a wait for a taken request goes on past its limit because the server's progress
  // word advanced (tests release a held handler there, so it certainly outlasts the limit).
  std::function<void()> on_wait_extended;

 private:
  SharedMemoryClient(platform::SharedMapping mapping, ClientTimings timings)
      : mapping_(std::move(mapping)), timings_(timings) {}

  // exchange() but for telling a failure's kind.
  std::expected<Message, Error> run(std::string_view request);
  // Takes the client lock (see above).
  std::expected<platform::SharedMapping::Guard, Error> take_client_lock();
  std::expected<Message, Error> receive();
  // Offers the chunk just written as this request's, signals it and waits for the server to
  // take it; withdraws it when the wait runs out first. `last`: the chunk ends the request.
  std::expected<void, Error> offer(bool last);
  // Waits for `event` of the taken request: `limit`, then as long as the server's progress word
  // advances (see above).
  std::expected<void, Error> await_server(std::size_t event, std::chrono::milliseconds limit);
  Error channel_gone(std::uint32_t state) const;
  // The server refused a chunk of the request, before or after it took it (a bad chunk, or a
  // request it cannot run): nothing of the request runs.
  Error refused();

  platform::SharedMapping mapping_;
  ClientTimings timings_;
  std::uint32_t ticket_ = 0;                         // this request's
  std::chrono::steady_clock::time_point started_{};  // when the exchange began
  bool may_have_run_ = false;  // the server took the request's last chunk and did not refuse it
};

}  // namespace tessel_shared_memory::v2
