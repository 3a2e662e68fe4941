#pragma once
// The error of the link session and the reply record that shows it to clients.

#include <string>
#include <variant>

#include "platform/transport.hpp"

namespace kkt_session {

using platform::IoError;
using platform::IoErrorKind;
using platform::TransportError;

class SessionError {
public:
    enum class Kind {
        ConnectionClosed,   // a read gave no bytes: the other end is gone
        ConnectionError,    // opening the transport or setting its time-out failed
        ConnectionTimeout,  // kept for its text; nothing produces it
        CrcErrorResponse,   // the register kept reporting a damaged request
        DeviceIsBusy,       // the register kept reporting busy
        FrameIdDesync,      // the frame ids stayed out of step
        FrameParseError,    // the answer stayed damaged
        Io,                 // writing, flushing or reading failed
        Timeout,            // no complete answer within the read time-out
    };

    SessionError(Kind kind) : kind_(kind) {}  // the kinds that carry nothing
    static SessionError connection_error(TransportError error);
    static SessionError io(IoError error);
    static SessionError frame_parse_error(std::string text);

    Kind kind() const { return kind_; }
    // The carried details, or null for the other kinds.
    const TransportError* transport_error() const { return std::get_if<TransportError>(&detail_); }
    const IoError* io_error() const { return std::get_if<IoError>(&detail_); }

    // The user text shown in replies ("Таймаут"); a connection error hides the transport's text.
    std::string text() const;
    // The kind with everything it carries, for logs.
    std::string debug_string() const;

    friend bool operator==(const SessionError&, const SessionError&) = default;

private:
    SessionError(Kind kind, std::variant<std::monostate, TransportError, IoError, std::string> detail)
        : kind_(kind), detail_(std::move(detail)) {}

    Kind kind_;
    std::variant<std::monostate, TransportError, IoError, std::string> detail_;
};

// The service's error reply: the numeric code, the reason and the details.
struct ErrorReply {
    int code = 0;
    std::string reason;
    std::string details;

    friend bool operator==(const ErrorReply&, const ErrorReply&) = default;
};

// {102, "Ошибка связи с ККТ", error.text()}.
ErrorReply session_error_text(const SessionError& error);

}  // namespace kkt_session
