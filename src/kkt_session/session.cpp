/*
 * Runs the register link's exchanges over a Transport and a Clock. execute() frames and writes
 * each sending through send(), which takes a fresh frame id and clears stale input. It reads
 * through read_answer(), which gathers bytes until the codec yields a frame, then accepts that
 * frame, resends the request or asks for a repeat. The frame id counter and the guarded reboot id
 * live in the Session, so every sending of every exchange continues one sequence. OpenSession only
 * forwards to its Session and closes the transport when it ends.
 */
#include "kkt_session/session.hpp"

#include <array>
#include <utility>

#include "kkt_session/frame_format.hpp"
#include "platform/serial_transport.hpp"
#include "util/log.hpp"

namespace kkt_session {

namespace {

using namespace std::chrono_literals;

constexpr std::string_view kLogTarget = "kkt_session";
constexpr auto kBusyWait = 500ms;
// sendings starts at 1 for the first sending; three busy replies in a row give two resends, and
// the third returns DeviceIsBusy. Busy, damaged-request, out-of-step and foreign-id resends share
// this one count.
constexpr int kMaxSendings = 3;  // the first and at most two repeated sendings
// Counted apart from the sendings: the fourth damaged answer in one exchange returns its
// FrameParseError.
constexpr int kMaxRepeatRequests = 3;

spdlog::logger& log() { return util::log::get(kLogTarget); }

}  // namespace

Session::Session(std::unique_ptr<Transport> transport, platform::Clock& clock)
    : transport_(std::move(transport)), clock_(&clock) {}

Session Session::new_serial(std::string port_name) {
    Session session(std::make_unique<platform::SerialTransport>(port_name, 19200));
    session.port_name_ = std::move(port_name);
    return session;
}

std::expected<OpenSession, SessionError> Session::open(std::chrono::nanoseconds timeout) {
    // The handle is made only after the transport opened; OpenSession's constructor is private to
    // this path.
    if (auto opened = open_transport(timeout); !opened) return std::unexpected(std::move(opened.error()));
    return OpenSession(*this);
}

std::expected<void, SessionError> Session::open_transport(std::chrono::nanoseconds timeout) {
    log().debug("Session::open()");
    if (auto opened = transport_->open(timeout); !opened) {
        // Every register operation opens the port anew: only the change is worth a record.
        if (!open_failing_) log().error("cannot open the register's port {}: {}", port_name_, opened.error().msg);
        // The error line appears only on the first failure after a success or after construction,
        // and the info line below only on the first success after failures.
        open_failing_ = true;
        return std::unexpected(SessionError::connection_error(std::move(opened.error())));
    }
    if (open_failing_) log().info("the register's port {} opens again", port_name_);
    open_failing_ = false;
    return {};
}

void Session::close() {
    log().debug("Session::close()");
    transport_->close();
}

std::expected<Response, SessionError> Session::execute(Request request) {
    // Checked before send(), so a payload too long for the 16-bit length field uses no frame id
    // and touches no port.
    if (request.payload.size() > codec::kMaxPayloadSize) {
        return std::unexpected(SessionError::io(
            IoError{IoErrorKind::invalid_input,
                    "request payload of " + std::to_string(request.payload.size()) + " bytes does not fit a frame", 0}));
    }
    // Computed once; every sending and reading of this exchange, repeat requests included, uses
    // the same value.
    const Disclosure disclosure = disclosure_of(request);
    int sendings = 1;
    int repeat_requests = 0;
    // A repeat request gets back the earlier answer with that answer's own frame id, not the id
    // just sent.
    bool frame_id_check_waived = request.command == codec::kRepeatCommand;

    if (auto sent = send(request, disclosure); !sent) return std::unexpected(std::move(sent.error()));
    if (request.command == codec::kRebootCommand) {
        // send() has already advanced frame_id_ to the reboot frame's id; read_answer() drops
        // later frames carrying it.
        unanswered_frame_id_ = frame_id_;
        return Response{};
    }

    for (;;) {
        auto answer = read_answer(request.read_timeout, disclosure);
        if (!answer) {
            auto& error = answer.error();
            // Only a damaged answer is retried; a timeout, a closed connection or an I/O error
            // ends the exchange at once.
            if (error.kind() != SessionError::Kind::FrameParseError) return std::unexpected(std::move(error));
            log().warn("{}", error.text());
            if (repeat_requests >= kMaxRepeatRequests) return std::unexpected(std::move(error));
            ++repeat_requests;
            frame_id_check_waived = true;  // the repeated answer keeps the id it was sent with
            // Sent through send(), so it takes a new frame id, but it does not count against the
            // sendings limit.
            const Request repeat{codec::kRepeatCommand, {}, request.write_timeout, request.read_timeout};
            if (auto sent = send(repeat, disclosure); !sent) return std::unexpected(std::move(sent.error()));
            continue;
        }

        codec::Frame& frame = *answer;
        switch (frame.klass) {
            case codec::kReplyBusy:
                if (sendings >= kMaxSendings) return std::unexpected(SessionError::Kind::DeviceIsBusy);
                ++sendings;
                clock_->sleep_for(kBusyWait);
                break;
            case codec::kReplyDamagedRequest:
                if (sendings >= kMaxSendings) return std::unexpected(SessionError::Kind::CrcErrorResponse);
                ++sendings;
                // send() increments before framing, so when the register reports 41 the resent
                // request carries 42.
                frame_id_ = frame.frame_id;  // the register tells where it stands
                break;
            case codec::kReplyFrameIdOutOfStep:
                if (sendings >= kMaxSendings) return std::unexpected(SessionError::Kind::FrameIdDesync);
                ++sendings;
                // Little-endian id from payload bytes 0 and 1: bytes 10 00 give 16, and the resend
                // carries 17. A payload shorter than two bytes gives 0, so the next sending
                // carries 1.
                frame_id_ = frame.payload.size() >= 2
                                ? static_cast<std::uint16_t>(frame.payload[0] | (frame.payload[1] << 8))
                                : 0;
                break;
            default:
                if (frame.frame_id == frame_id_ || frame_id_check_waived) {
                    unanswered_frame_id_.reset();
                    return Response{frame.klass, frame.code, std::move(frame.payload)};
                }
                // A late answer to an earlier request.
                if (sendings >= kMaxSendings) return std::unexpected(SessionError::Kind::FrameIdDesync);
                ++sendings;
                break;
        }
        // Every case that did not return resends the original request with a new frame id, after
        // the busy wait where there was one.
        if (auto sent = send(request, disclosure); !sent) return std::unexpected(std::move(sent.error()));
    }
}

std::expected<void, SessionError> Session::send(const Request& request, Disclosure disclosure) {
    ++frame_id_;  // before anything can fail: a failed sending uses up its id too
    // The 16-bit counter wraps; when it comes round to the reboot's id, that id belongs to this
    // sending, and its answer must not be dropped.
    if (unanswered_frame_id_ == frame_id_) unanswered_frame_id_.reset();

    const codec::Frame frame{frame_id_, request.code(), request.klass(), request.payload};
    std::vector<std::uint8_t> bytes;
    bytes.reserve(codec::kMaxBodySize);
    codec::FrameCodec::encode(frame, bytes, disclosure);

    // The transport has one timeout, so each phase sets its own: the write timeout here, the read
    // timeout in read_answer().
    if (auto set = transport_->set_timeout(request.write_timeout); !set) {
        return std::unexpected(SessionError::connection_error(std::move(set.error())));
    }
    // Whatever arrived since the last answer (a second frame, an answer that came too late, an
    // answer to a reboot) is no answer to this request.
    if (auto discarded = transport_->discard_input(); !discarded) {
        // A failed discard is an Io error, unlike a failed set_timeout, which counts as a
        // connection error.
        return std::unexpected(SessionError::io(std::move(discarded.error())));
    }
    if (auto written = transport_->write_all(bytes); !written) {
        return std::unexpected(SessionError::io(std::move(written.error())));
    }
    if (auto flushed = transport_->flush(); !flushed) {
        return std::unexpected(SessionError::io(std::move(flushed.error())));
    }
    return {};
}

std::expected<codec::Frame, SessionError> Session::read_answer(std::chrono::nanoseconds timeout,
                                                               Disclosure disclosure) {
    // The read timeout bounds the whole answer, not each read: a transport read that times out
    // only loops back to the deadline check.
    const auto start = clock_->now();
    if (auto set = transport_->set_timeout(timeout); !set) {
        return std::unexpected(SessionError::connection_error(std::move(set.error())));
    }
    std::vector<std::uint8_t> input;
    input.reserve(codec::kMaxBodySize);
    std::vector<std::uint8_t> frame_buffer;
    frame_buffer.reserve(codec::kMaxBodySize);
    std::array<std::uint8_t, codec::kMaxBodySize> chunk{};

    for (;;) {
        if (clock_->now() - start > timeout) return std::unexpected(SessionError::Kind::Timeout);
        auto got = transport_->read(chunk);
        if (!got) {
            if (got.error().kind == IoErrorKind::timed_out) continue;
            return std::unexpected(SessionError::io(std::move(got.error())));
        }
        if (*got == 0) return std::unexpected(SessionError::Kind::ConnectionClosed);
        input.insert(input.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(*got));

        for (;;) {
            auto decoded = codec::FrameCodec::decode(input, frame_buffer, disclosure);
            // A decode error ends the read even if more bytes are buffered; execute() answers it
            // with a repeat request.
            if (!decoded) return std::unexpected(SessionError::frame_parse_error(std::move(decoded.error())));
            if (!*decoded) break;
            auto& frame = **decoded;
            const bool names_register_state =
                frame.klass == codec::kReplyDamagedRequest || frame.klass == codec::kReplyFrameIdOutOfStep;
            // Damaged-request and out-of-step replies pass even with the reboot's id, because
            // execute() takes the register's frame id from them.
            if (unanswered_frame_id_ == frame.frame_id && !names_register_state) {
                log().debug("dropped an answer to the reboot request (frame id {})", frame.frame_id);
                continue;
            }
            return std::move(frame);
        }
    }
}

// The moved-from handle's pointer becomes null, so its destructor closes nothing.
OpenSession::OpenSession(OpenSession&& other) noexcept : session_(std::exchange(other.session_, nullptr)) {}

OpenSession& OpenSession::operator=(OpenSession&& other) noexcept {
    if (this != &other) {
        if (session_) session_->close();
        session_ = std::exchange(other.session_, nullptr);
    }
    return *this;
}

OpenSession::~OpenSession() {
    if (session_) session_->close();
}

std::expected<Response, SessionError> OpenSession::execute(Request request) {
    return session_->execute(std::move(request));
}

std::expected<void, SessionError> OpenSession::reopen(std::chrono::nanoseconds timeout) {
    log().debug("Session::reopen()");
    session_->close();
    return session_->open_transport(timeout);
}

}  // namespace kkt_session
