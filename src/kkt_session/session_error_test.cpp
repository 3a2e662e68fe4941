/*
 * Checks the user text and the debug form of each SessionError kind, and the reply record built
 * from them.
 */
#include "kkt_session/session_error.hpp"

#include <gtest/gtest.h>

namespace kkt_session {
namespace {

using K = SessionError::Kind;

TEST(SessionError, TextsOfEveryKind) {
    const TransportError transport{"No such file or directory", IoError{IoErrorKind::not_found, "No such file or directory", 2}};
    // One case per kind in enumerator order; the connection error expects the table text although
    // its transport carries a message of its own.
    const std::pair<SessionError, std::string> cases[] = {
        {K::ConnectionClosed, "Соединение с ККТ закрыто"},
        {SessionError::connection_error(transport), "Ошибка соединения с ККТ"},
        {K::ConnectionTimeout, "Таймаут соединения с ККТ"},
        {K::CrcErrorResponse, "Ошибка целостности входящего пакета"},
        {K::DeviceIsBusy, "Исполняющее устройство занято"},
        {K::FrameIdDesync, "Ошибка синхронизации"},
        {SessionError::frame_parse_error("Пакет слишком короткий: длина 7, минимальная длина - 8 байт"),
         "Пакет слишком короткий: длина 7, минимальная длина - 8 байт"},
        {SessionError::io(IoError{IoErrorKind::other, "Input/output error", 5}), "Input/output error"},
        {K::Timeout, "Таймаут"},
    };
    // The debug form is printed on failure and names the case that broke.
    for (const auto& [error, text] : cases) EXPECT_EQ(error.text(), text) << error.debug_string();
}

TEST(SessionError, DebugFormNamesTheKindAndWhatItCarries) {
    EXPECT_EQ(SessionError(K::Timeout).debug_string(), "Timeout");
    EXPECT_EQ(SessionError::frame_parse_error("x").debug_string(), "FrameParseError(\"x\")");
    // The transport error's debug form nests the IoError's form inside its own braces.
    EXPECT_EQ(SessionError::connection_error(
                  TransportError{"not connected", IoError{IoErrorKind::not_connected, "not connected", 0}})
                  .debug_string(),
              "ConnectionError(TransportError { msg: \"not connected\", source: IoError { kind: NotConnected, "
              "code: 0, message: \"not connected\" } })");
    const auto io = SessionError::io(IoError{IoErrorKind::other, "Input/output error", 5});
    EXPECT_EQ(io.debug_string(), "Io(IoError { kind: Other, code: 5, message: \"Input/output error\" })");
    // ASSERT stops the test before the null pointer would be dereferenced below.
    ASSERT_NE(io.io_error(), nullptr);
    EXPECT_EQ(io.io_error()->os_code, 5);
    // An Io error carries no transport detail.
    EXPECT_EQ(io.transport_error(), nullptr);
}

TEST(SessionErrorText, ReplyRecordWithCode102) {
    // The Kind converts to a SessionError through its non-explicit constructor.
    EXPECT_EQ(session_error_text(K::Timeout), (ErrorReply{102, "Ошибка связи с ККТ", "Таймаут"}));
    EXPECT_EQ(session_error_text(SessionError::frame_parse_error("abc")), (ErrorReply{102, "Ошибка связи с ККТ", "abc"}));
}

}  // namespace
}  // namespace kkt_session
