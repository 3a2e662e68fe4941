/*
 * Maps each SessionError kind to a name for logs and a text for users, and renders the details an
 * error carries. text() supplies the details of the reply record built by session_error_text().
 */
#include "kkt_session/session_error.hpp"

#include <fmt/format.h>

#include <array>
#include <string_view>

namespace kkt_session {

namespace {

struct KindInfo {
    std::string_view name;
    std::string_view text;  // empty: the carried text
};

// Indexed by the Kind's numeric value, so the entries must follow the enumerators' order; an empty
// text makes text() use the carried detail.
constexpr std::array<KindInfo, 9> kKinds = {{
    {"ConnectionClosed", "Соединение с ККТ закрыто"},
    {"ConnectionError", "Ошибка соединения с ККТ"},
    {"ConnectionTimeout", "Таймаут соединения с ККТ"},
    {"CrcErrorResponse", "Ошибка целостности входящего пакета"},
    {"DeviceIsBusy", "Исполняющее устройство занято"},
    {"FrameIdDesync", "Ошибка синхронизации"},
    {"FrameParseError", ""},
    {"Io", ""},
    {"Timeout", "Таймаут"},
}};

const KindInfo& info(SessionError::Kind kind) { return kKinds[static_cast<std::size_t>(kind)]; }

std::string_view io_kind_name(IoErrorKind kind) {
    switch (kind) {
        case IoErrorKind::not_connected: return "NotConnected";
        case IoErrorKind::timed_out: return "TimedOut";
        case IoErrorKind::not_found: return "NotFound";
        case IoErrorKind::invalid_input: return "InvalidInput";
        case IoErrorKind::write_zero: return "WriteZero";
        case IoErrorKind::interrupted: return "Interrupted";
        case IoErrorKind::other: return "Other";
    }
    // Reached only for a value outside the listed enumerators.
    return "Other";
}

std::string io_debug(const IoError& e) {
    // Doubled braces are fmt's escape for literal braces.
    return fmt::format("IoError {{ kind: {}, code: {}, message: \"{}\" }}", io_kind_name(e.kind), e.os_code,
                       e.message);
}

}  // namespace

SessionError SessionError::connection_error(TransportError error) {
    return SessionError(Kind::ConnectionError, std::move(error));
}

SessionError SessionError::io(IoError error) { return SessionError(Kind::Io, std::move(error)); }

SessionError SessionError::frame_parse_error(std::string text) {
    return SessionError(Kind::FrameParseError, std::move(text));
}

std::string SessionError::text() const {
    // A ConnectionError carries a TransportError, which neither branch reads, so its text is the
    // table's and not the transport's message.
    if (const auto* parse_text = std::get_if<std::string>(&detail_)) return *parse_text;
    if (const auto* io = io_error()) return io->message;
    return std::string(info(kind_).text);
}

std::string SessionError::debug_string() const {
    const auto name = info(kind_).name;
    if (const auto* parse_text = std::get_if<std::string>(&detail_)) {
        return fmt::format("{}(\"{}\")", name, *parse_text);
    }
    if (const auto* io = io_error()) return fmt::format("{}({})", name, io_debug(*io));
    // A transport error shows both its own message and the underlying IoError in full.
    if (const auto* transport = transport_error()) {
        return fmt::format("{}(TransportError {{ msg: \"{}\", source: {} }})", name, transport->msg,
                           io_debug(transport->source));
    }
    return std::string(name);
}

ErrorReply session_error_text(const SessionError& error) {
    // Every kind gets code 102; only the details differ.
    return ErrorReply{102, "Ошибка связи с ККТ", error.text()};
}

}  // namespace kkt_session
