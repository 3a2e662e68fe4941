#pragma once
// The state of the request in a chunked channel, kept in two words of the mapping's own header
// (platform/shared_mapping.hpp), outside the user area whose layout is fixed:
//
//   word 0  state     ticket << 4 | phase; every change is a compare-and-swap
//   word 1  progress  a counter the server advances while it works on a taken request
//
// A client gives each request a ticket (the previous one + 1) and publishes every request chunk
// it has written as (ticket, Offered), holding the channel's offer lock from before it publishes
// the chunk until the chunk is taken or withdrawn. The server takes a chunk only by swapping
// (ticket, Offered) for (ticket, Taken), and only while the offer lock is held: an offer whose
// lock is free or was left by a process that ended comes from a client that no longer waits, and
// the server withdraws it. A client that gave up waiting for the ack withdraws the chunk by
// swapping (ticket, Offered) for (ticket, Withdrawn). Exactly one swap succeeds, so a request is
// either run and waited for, or withdrawn and never run.
//
// The server may also refuse a request it has taken, before it runs it (its reply could not be
// written, or its worker cannot start): it swaps (ticket, Taken) for (ticket, Withdrawn), and the
// client reports that the request did not run.
//
// Once a chunk is taken the client waits for the server as long as the progress word keeps
// advancing (the server advances it at least every ServerTimings::progress while the handler
// runs, and with every chunk it takes or writes), up to ClientTimings::ceiling. The server writes
// the first reply chunk under the reply lock and only then swaps (ticket, Taken) for (ticket,
// Replied): Replied means that this request's reply is in the reply area. When that swap fails
// the client has gone and another has offered its request, and nobody reads the reply. A server
// that is dropped sets kClosed and wakes its client; a server made anew on a mapping left by one
// that died sets the phase to Idle: either way a client waiting for a taken request sees that its
// request is no longer in the channel and gives up at once, its outcome unknown.

#include <cstddef>
#include <cstdint>

namespace tessel_shared_memory::v2::exchange_state {

inline constexpr std::size_t kStateWord = 0;
inline constexpr std::size_t kProgressWord = 1;

enum class Phase : std::uint32_t {
  Idle = 0,       // no request (a fresh or re-made channel)
  Offered = 1,    // the client wrote a chunk and signalled it; nobody has taken it yet
  Taken = 2,      // the server took the chunk; the request is the server's to answer
  Withdrawn = 3,  // the client gave up before the server took it, or the server refused it unrun
  Replied = 4,    // the server has written the request's reply (its first chunk at least)
};

// Set, beside any phase, by a server that dropped the channel: the phase stays, so a client
// woken by the drop still reads a reply written before it.
inline constexpr std::uint32_t kClosed = 1u << 3;
inline constexpr std::uint32_t kPhaseBits = 4;
inline constexpr std::uint32_t kTicketMask = 0x0FFF'FFFF;

constexpr std::uint32_t word(std::uint32_t ticket, Phase phase) {
  return (ticket & kTicketMask) << kPhaseBits | static_cast<std::uint32_t>(phase);
}
constexpr Phase phase(std::uint32_t word) { return static_cast<Phase>(word & 7u); }
constexpr bool closed(std::uint32_t word) { return (word & kClosed) != 0; }
constexpr std::uint32_t ticket(std::uint32_t word) { return word >> kPhaseBits; }
constexpr std::uint32_t next_ticket(std::uint32_t word) { return (ticket(word) + 1) & kTicketMask; }

static_assert(word(kTicketMask, Phase::Replied) == 0xFFFF'FFF4);
static_assert(ticket(word(7, Phase::Taken)) == 7 && phase(word(7, Phase::Taken) | kClosed) == Phase::Taken);

}  // namespace tessel_shared_memory::v2::exchange_state
