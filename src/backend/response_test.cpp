// The reply envelope: its bytes, and the log records of a failed operation's reply.

#include "backend/response.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "docs_parser/parse.hpp"
#include "kkt_commands/error.hpp"
#include "kkt_device/device_error.hpp"
#include "kkt_session/session_error.hpp"
#include "printer/error.hpp"
#include "storage/error.hpp"
#include "util/log_capture.hpp"

namespace backend::response_test {

using response::Empty;
using response::Ok;
using response::PrinterStatus;
using response::Reply;

// A printing error two levels deep, a device error over a printer initialization failure; the
// envelope cases and PrinterStatus::failed keep only its reply reason.
Error printer_failure() { return kkt_device::DeviceError(printer::Error(printer::Error::InitializationError{})); }
// A device error over a command error carrying a fiscal storage refusal with a code and two bytes;
// its reply shows the numeric code written unquoted and details built from the code in hex and the
// bytes, which failed must drop.
Error drive_refusal() {
  return kkt_device::DeviceError(
      kkt_commands::KktCommandError(kkt_commands::FiscalStorageError{0x7F, "Неверное состояние ФН", {1, 2}}));
}
// A storage error around an SQLite error; its message becomes the reply details and, since the
// error has a cause, the text that reply logs.
Error missing_table() { return storage::Error(storage::Error::SqlError{storage::DbError::sqlite(1, "no such table: good")}); }

// Writes into an empty string so that the appended bytes alone can be compared; the raw-response
// cases go through it because reply_json and reply_json_typed only take Empty or bool values.
std::string ok_object(const std::optional<PrinterStatus>& status, std::optional<std::string_view> response_json) {
  std::string out;
  response::write_ok_object(out, status, response_json);
  return out;
}

// One table row: the name shown on a mismatch, the bytes a writer produced while the table was
// built, and the exact text expected.
struct EnvelopeCase {
  std::string_view name;
  std::string written;
  std::string_view expected;
};

// The cases pin the key order, status first, then printerStatus, printerReason and response on
// success, code, reason and details on failure; an absent optional drops its key, while a present
// Empty writes null.
TEST(ReplyEnvelope, KeysValuesAndOrderAreExact) {
  const std::vector<EnvelopeCase> cases = {
      {"ok without value", response::reply_json(Ok<Empty>{}), R"({"status":"ok"})"},
      {"ok with empty value", response::reply_json(Ok<Empty>{std::nullopt, Empty{}}), R"({"status":"ok","response":null})"},
      {"ok true", response::reply_json_typed(Ok<bool>{std::nullopt, true}), R"({"status":"ok","response":true})"},
      {"ok false", response::reply_json_typed(Ok<bool>{std::nullopt, false}), R"({"status":"ok","response":false})"},
      {"ok bool absent", response::reply_json_typed(Ok<bool>{}), R"({"status":"ok"})"},
      {"printed", response::reply_json(Ok<Empty>{PrinterStatus::ok(), Empty{}}),
       R"({"status":"ok","printerStatus":"ok","response":null})"},
      {"printed without value", response::reply_json_typed(Ok<bool>{PrinterStatus::ok(), std::nullopt}),
       R"({"status":"ok","printerStatus":"ok"})"},
      {"print failed", response::reply_json(Ok<Empty>{PrinterStatus::failed(printer_failure()), Empty{}}),
       R"({"status":"ok","printerStatus":"error","printerReason":"Ошибка подсистемы печати","response":null})"},
      {"print failed without reason", response::reply_json_typed(Ok<bool>{PrinterStatus::error(std::nullopt), true}),
       R"({"status":"ok","printerStatus":"error","response":true})"},
      {"not logged in", response::reply_json(Error(SessionError::NotLoggedIn).to_reply()),
       R"({"status":"error","code":11,"reason":"Требуется вход сотрудника в кассовое ПО."})"},
      {"typed error", response::reply_json_typed(Error(SessionError::NotConnected).to_reply()),
       R"({"status":"error","code":1,"reason":"Требуется подключение к кассе."})"},
      {"database", response::reply_json(missing_table().to_reply()),
       R"({"status":"error","code":1,"reason":"Ошибка БД","details":"no such table: good"})"},
      {"drive code is a number", response::reply_json(drive_refusal().to_reply()),
       R"json({"status":"error","code":1127,"reason":"Ошибка ФН","details":"Неверное состояние ФН (0x7f, [01 02])"})json"},
      {"escapes", response::reply_json(ErrorReply{4294967295u, "a\"b\\c/д\n\t\x01", "\x1f\x7f"}),
       "{\"status\":\"error\",\"code\":4294967295,\"reason\":\"a\\\"b\\\\c/д\\n\\t\\u0001\",\"details\":\"\\u001f\x7f\"}"},
      {"empty texts", response::reply_json(ErrorReply{1, "", ""}), R"({"status":"error","code":1,"reason":"","details":""})"},
      {"raw response", ok_object(PrinterStatus::ok(), R"({"fiscalDocumentNumber":7})"),
       R"({"status":"ok","printerStatus":"ok","response":{"fiscalDocumentNumber":7}})"},
      {"raw without response", ok_object(std::nullopt, std::nullopt), R"({"status":"ok"})"},
  };
  // All rows share one loop, so the streamed name marks which row failed.
  for (const auto& c : cases) EXPECT_EQ(c.written, c.expected) << c.name;
}

// Both writers append after what out already holds, so the caller can join envelopes into one JSON
// array with its own brackets and commas; an error without details writes no details key, and the
// response text "[]" is copied as it is.
TEST(ReplyEnvelope, WritersAppendToWhatIsThere) {
  std::string out = "[";
  response::write_error_object(out, ErrorReply{20, "x", std::nullopt});
  out += ",";
  response::write_ok_object(out, PrinterStatus::error("y"), "[]");
  EXPECT_EQ(out, R"([{"status":"error","code":20,"reason":"x"},{"status":"ok","printerStatus":"error","printerReason":"y","response":[]})");
}

// failed keeps only the reply reason of the printing error: the refusal's code and details are
// gone, and the printer command's number survives only because it is part of the reason text, as
// "(4)".
TEST(ReplyEnvelope, AFailedPrintCarriesOnlyTheReplyReason) {
  EXPECT_EQ(PrinterStatus::failed(printer_failure()), PrinterStatus::error("Ошибка подсистемы печати"));
  EXPECT_EQ(PrinterStatus::failed(drive_refusal()), PrinterStatus::error("Ошибка ФН"));
  const Error printer_command = kkt_device::DeviceError(kkt_commands::KktCommandError(kkt_commands::PrinterError{4}));
  EXPECT_EQ(PrinterStatus::failed(printer_command), PrinterStatus::error("Ошибка принтера (4)"));
}

// The reader's cause quotes this value; logs must not.
constexpr std::string_view kClientValue = "Иванов +79001234567";

// Feeds parse_ffd2 a document whose receipt code is a string holding kClientValue, which must
// fail; the default ParserError returned otherwise only keeps the helper returning something, and
// EXPECT_FALSE has then already failed the case.
Error unreadable_receipt() {
  auto parsed = docs_parser::parse_ffd2(
      docs_parser::JsonValue::parse(R"({"receipt":{"code":")" + std::string(kClientValue) + R"("}})"));
  EXPECT_FALSE(parsed);
  return parsed ? docs_parser::ParserError{} : parsed.error();
}

// A row of the logging table: the level the capture runs at, the exact log lines expected in
// order, and the envelope reply must return with them.
struct LoggedReplyCase {
  std::string_view name;
  Error error;
  util::log::Level level;
  std::vector<std::string> lines;
  std::string_view envelope;
};

// reply always logs the error's own text at error level and adds the cause, prefixed ": ", only
// when the capture lets debug records through; the envelope is the same at every level, as each
// info and debug pair shows.
TEST(ReplyEnvelope, ReplyLogsTheErrorAndTheCauseOnlyAtDebug) {
  // The "cause, debug" row runs at trace and still expects the debug line; in the link row the
  // logged cause is the port text, not the system error below it, and the last row shows braces in
  // a reason written literally, not used as a format pattern.
  const std::vector<LoggedReplyCase> cases = {
      {"no cause, info", Error(SessionError::NotLoggedIn), util::log::Level::info,
       {"error [backend::response] Требуется вход сотрудника в кассовое ПО."},
       R"({"status":"error","code":11,"reason":"Требуется вход сотрудника в кассовое ПО."})"},
      {"no cause, debug", Error(SessionError::NotLoggedIn), util::log::Level::debug,
       {"error [backend::response] Требуется вход сотрудника в кассовое ПО."},
       R"({"status":"error","code":11,"reason":"Требуется вход сотрудника в кассовое ПО."})"},
      {"cause, info", missing_table(), util::log::Level::info, {"error [backend::response] no such table: good"},
       R"({"status":"error","code":1,"reason":"Ошибка БД","details":"no such table: good"})"},
      {"cause, debug", missing_table(), util::log::Level::trace,
       {"error [backend::response] no such table: good", "debug [backend::response] : no such table: good"},
       R"({"status":"error","code":1,"reason":"Ошибка БД","details":"no such table: good"})"},
      {"link cause, debug",
       kkt_device::DeviceError(kkt_session::SessionError::connection_error(
           {"Не удалось открыть порт /dev/ttyS9", {platform::IoErrorKind::not_found, "No such file or directory", 2}})),
       util::log::Level::debug,
       {"error [backend::response] Ошибка соединения с ККТ",
        "debug [backend::response] : Не удалось открыть порт /dev/ttyS9"},
       R"({"status":"error","code":102,"reason":"Ошибка связи с ККТ","details":"Ошибка соединения с ККТ"})"},
      {"client value, debug", unreadable_receipt(), util::log::Level::debug,
       {"error [backend::response] Ошибка при разборе тела запроса.",
        "debug [backend::response] : invalid type: string, expected u32"},
       R"({"status":"error","code":20,"reason":"Ошибка при разборе тела запроса."})"},
      {"braces are text", Error::business2("{} {0}"), util::log::Level::info, {"error [backend::response] {} {0}"},
       R"({"status":"error","code":1,"reason":"{} {0}"})"},
  };
  for (const auto& c : cases) {
    // Tags every failure inside the loop with the case name.
    SCOPED_TRACE(c.name);
    // Made anew for each case at that case's level, so lines() is compared against the records of
    // a single reply.
    util::log::LogCapture log(c.level);
    EXPECT_EQ(response::reply(c.error), c.envelope);
    EXPECT_EQ(log.lines(), c.lines);
    // At every level no log text may hold the client value, not even the debug line of the
    // unreadable receipt, whose cause names the type mismatch instead.
    EXPECT_EQ(log.text().find(kClientValue), std::string::npos);
  }
}

}  // namespace backend::response_test
