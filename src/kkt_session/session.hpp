#pragma once
// The link session: the one connection to the register.
//
// A Session owns the transport and the frame-id counter. Session::open gives an OpenSession,
// the handle on which commands run; when the handle ends the transport closes. Each execute()
// is one exchange: frame and send the request, read the answer, and deal with the answers that
// ask for a repetition:
//   - busy (reply class 0x01): wait 500 ms and send again;
//   - damaged request (0x02): take the frame id the register reports and send again;
//   - frame id out of step (0x25): take the id from the answer's payload and send again;
//   - an answer with a foreign frame id (late, of an earlier request): send again;
//   at most two repeated sendings per exchange, whatever their causes;
//   - a damaged answer: ask the register to repeat it (0x0001), at most three times.
// Every sending carries a new frame id. All I/O blocks the calling thread; callers run it in
// a blocking section of the runtime. The session has no lock: its owner runs one exchange at a
// time.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "kkt_session/disclosure.hpp"
#include "kkt_session/frame_codec.hpp"
#include "kkt_session/request.hpp"
#include "kkt_session/session_error.hpp"
#include "platform/clock.hpp"
#include "platform/transport.hpp"

namespace kkt_session {

using platform::Transport;

class OpenSession;

class Session {
public:
    // The transport must be closed. `clock` times the read deadline and the wait after a busy
    // reply and must outlive the session.
    explicit Session(std::unique_ptr<Transport> transport, platform::Clock& clock = platform::steady_clock());

    // A session over the serial port `port_name` at 19200 baud; nothing is opened yet, and a
    // name that is no serial port fails at open().
    static Session new_serial(std::string port_name);

    Session(Session&&) noexcept = default;
    Session& operator=(Session&&) noexcept = default;

    // Opens the transport (failure: ConnectionError, logged with the port's name when the
    // previous open succeeded). The handle refers to this session, which must neither move nor
    // end while the handle lives.
    std::expected<OpenSession, SessionError> open(std::chrono::nanoseconds timeout);

    // The frame id of the last frame sent; 0 before the first.
    std::uint16_t frame_id() const { return frame_id_; }
    Transport& transport() { return *transport_; }
    // The clock that times the session's waits; callers waiting on the register use it too.
    platform::Clock& clock() const { return *clock_; }

private:
    friend class OpenSession;

    std::expected<void, SessionError> open_transport(std::chrono::nanoseconds timeout);
    void close();
    std::expected<Response, SessionError> execute(Request request);
    std::expected<void, SessionError> send(const Request& request, Disclosure disclosure);
    std::expected<codec::Frame, SessionError> read_answer(std::chrono::nanoseconds timeout, Disclosure disclosure);

    std::unique_ptr<Transport> transport_;
    platform::Clock* clock_;
    // For the log: the serial port's name, and whether the last open failed (a failed open is
    // logged once, when it starts failing, and the first open that succeeds again once).
    std::string port_name_ = "(not a serial port)";
    bool open_failing_ = false;
    std::uint16_t frame_id_ = 0;
    // The frame id of a reboot request: the register sends no answer to it, and should one come
    // anyway it must not be taken for the answer of a later request.
    std::optional<std::uint16_t> unanswered_frame_id_;
};

// An open session. Ending it closes the transport, also when the operation that holds it fails.
class OpenSession {
public:
    OpenSession(OpenSession&& other) noexcept;
    OpenSession& operator=(OpenSession&& other) noexcept;
    ~OpenSession();

    // One exchange; the answer the command layer interprets, whatever its reply class. The
    // reboot (0x7F01) returns an empty answer as soon as its frame is sent.
    std::expected<Response, SessionError> execute(Request request);
    // Closes and opens the transport again. When the open fails the transport stays closed (and
    // the next execute fails with ConnectionError); the handle still ends with a close.
    std::expected<void, SessionError> reopen(std::chrono::nanoseconds timeout);

    Session& session() { return *session_; }

private:
    friend class Session;
    explicit OpenSession(Session& session) : session_(&session) {}

    Session* session_;
};

}  // namespace kkt_session
