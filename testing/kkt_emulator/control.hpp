#pragma once
// The emulator program's control socket: faults and link loss on demand, and a stream of what the
// register does, for trials that run the register as a separate process.
//
// `kkt-emulator --control PATH` listens on a Unix stream socket at PATH (replaced if a socket is
// there, removed at exit). Any number of clients may connect. Everything is ASCII lines ending in
// "\n"; numbers are decimal unless said otherwise; COMMAND is a command identifier as four hex
// digits, class in the low byte, as in the frame log (e.g. 1602 for the finish of a document).
//
// Requests, each answered by one line, "ok" or "error TEXT":
//
//   fault COMMAND KIND [id=N] [ms=N] [empty] [times=N] [vanish=MS] [reply=CLASS,CODE,HEX] [doc=N]
//   fault any KIND ...
//       Queues a fault (times=N: N of them, default 1). Aimed at COMMAND, it is taken by the next
//       request of that command and leaves other commands alone; with "any", by the next intact
//       request frame of whatever command. KIND is one of none busy damaged_request
//       id_out_of_step foreign_id bad_crc short_frame bad_length reply silence trickle
//       two_frames delay answer_reboot lost_answer other_document. id= is the fault's frame id (damaged_request,
//       id_out_of_step, foreign_id), ms= its time (trickle, delay, answer_reboot), "empty" the
//       empty payload of id_out_of_step, reply= the answer of `reply` (CLASS and CODE hex bytes,
//       HEX the payload, possibly empty: reply=00,14,), doc= the document other_document names
//       in place of the request's own (so "fault 5001 other_document doc=11" answers the next
//       document read with document 11).
//       vanish=MS: once the request that took this fault has been dealt with (its answer, if any,
//       written and read by the client, for at most a second), the line vanishes for MS ms as with
//       the vanish request below. So "fault 1602 lost_answer vanish=3000" runs the finish and the
//       link goes with its answer; "fault 1602 silence vanish=3000" goes before running it;
//       "fault 1602 none vanish=3000" answers, then goes. While it waits to go, the register
//       reads no further request.
//   vanish MS
//       At once: closes the pty and removes the link; after MS ms serves a new pty behind the same
//       link path. The register's state is kept (an open document, the shift, the drive), queued
//       faults too; half-received request bytes, unsent answer bytes and the answer a repeat
//       request would get are lost. A vanish while the line is gone moves its return to MS from
//       now.
//   clear
//       Drops every queued fault (the warnings stay as they are).
//   warnings none|NAME[,NAME...]
//       Sets the fiscal drive's warning flags to exactly those named, "none" clearing them all.
//       NAME is one of replace (replace the drive urgently, record 1051), exhausted (its term runs
//       out, 1050), memory (its archive is nearly full, 1052), operator (the operator has not
//       answered in time, 1053). The drive's status (0x30) shows them from the next request on,
//       and its shift opening and closing reports carry each as its record, 1 or 0.
//   ping
//       "ok"; for waiting until the socket serves.
//   events
//       "ok", then this connection carries only event lines until it closes (what it sends after
//       is ignored). Events happen before they are streamed: when a line arrives, the state file
//       (--state) already holds what it tells.
//
// Event lines:
//   request COMMAND FRAME_ID   an intact request frame arrived (FRAME_ID four hex digits); the
//                              line comes before its answer is written
//   registered NUMBER          the command of the request just streamed made the fiscal drive
//                              register a document: its number (a finish, a report, a correction)
//   answered COMMAND FRAME_ID  the last byte of that request's answer was written to the pty
//                              (none for a request left unanswered)
//   vanished                   the pty is closed and the link removed
//   back                       a new pty serves behind the link
//
// A client that does not read its event stream is dropped once a megabyte waits for it.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "kkt_emulator/emulator.hpp"

namespace kkt_emulator::control {

// A request line, parsed.
struct QueueFault {
    std::optional<std::uint16_t> command;  // none: "any"
    Fault fault;
    unsigned times = 1;
};
struct Vanish {
    std::chrono::milliseconds time;
};
struct Clear {};
struct Warnings {
    std::uint8_t flags = 0;  // the drive's warning flags byte
};
struct Ping {};
struct Subscribe {};
using Request = std::variant<QueueFault, Vanish, Clear, Warnings, Ping, Subscribe>;

std::expected<Request, std::string> parse_request(std::string_view line);
std::optional<FaultKind> fault_kind(std::string_view name);

// One event line without its "\n"; empty for an event that is not streamed (Event::Kind::vanish).
std::string event_line(const Event& event);

// The listening socket and its clients; PtyServer polls its descriptors and calls it back.
class ControlSocket {
public:
    static std::expected<std::unique_ptr<ControlSocket>, std::string> listen(std::filesystem::path path);
    ~ControlSocket();
    ControlSocket(const ControlSocket&) = delete;
    ControlSocket& operator=(const ControlSocket&) = delete;

    // The descriptors to poll and the events wanted on each (closes clients found gone first).
    std::vector<std::pair<int, short>> poll_set();
    // Handles what poll reported on `fd`; requests go to `perform`, which answers "ok" or an error.
    void on_ready(int fd, short revents, const std::function<std::expected<void, std::string>(const Request&)>& perform);
    // Sends event lines to every subscribed client (safe to call from `perform`).
    void publish(const std::vector<Event>& events);

private:
    struct Client {
        int fd;
        std::string in;
        std::string out;
        bool subscribed = false;
        bool gone = false;
    };
    ControlSocket(std::filesystem::path path, int fd) : path_(std::move(path)), listen_fd_(fd) {}
    // False when the client is gone.
    bool flush(Client& client);
    void serve_client(Client& client, short revents,
                      const std::function<std::expected<void, std::string>(const Request&)>& perform);

    std::filesystem::path path_;
    int listen_fd_;
    std::vector<Client> clients_;
};

}  // namespace kkt_emulator::control
