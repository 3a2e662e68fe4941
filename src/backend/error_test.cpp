// The core's error: display texts, reply triples, underlying causes and the debug form.

#include "backend/error.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "docs_parser/parse.hpp"
#include "kkt_commands/error.hpp"
#include "kkt_device/device_error.hpp"
#include "kkt_session/session_error.hpp"
#include "printer/error.hpp"
#include "storage/error.hpp"
#include "template_engine/error.hpp"
#include "validation/validation_error.hpp"

namespace backend::error_test {

using kkt_device::DeviceError;
using kkt_session::SessionError;
using LinkKind = kkt_session::SessionError::Kind;
namespace cmd = kkt_commands;

// Wraps a DeviceError in the core Error. command and printing pass through here, so a
// register-command or printing failure ends up two levels deep: the register error inside the
// device error inside the core error. The debug form shows the same nesting as
// KktError(KktError(KktError(3))).
Error device(DeviceError error) { return Error(std::move(error)); }
Error command(cmd::KktCommandError error) { return device(DeviceError(std::move(error))); }
Error printing(printer::Error error) { return device(DeviceError(std::move(error))); }
// Unlike the register errors, a storage error goes straight into the core Error with no device
// layer between them, which is why its debug form reads StorageError(Closed).
Error database(storage::Error error) { return Error(std::move(error)); }

// A session I/O failure whose text is "Input/output error". The rows that use it expect that same
// text as the display text, as the reply detail and as the cause, whether it arrives through the
// device layer or the command layer.
SessionError link_io() { return SessionError::io({platform::IoErrorKind::other, "Input/output error", 5}); }
// A connection failure that carries a detailed port message and an inner I/O error. The rows
// expect the generic "Ошибка соединения с ККТ" as display text and detail. The port message
// appears only as the cause, and the inner I/O error's text does not appear at all.
SessionError link_open_failed() {
  return SessionError::connection_error(
      {"Не удалось открыть порт /dev/ttyS9", {platform::IoErrorKind::not_found, "No such file or directory", 2}});
}

// An absent-value template error at position 12, 5 of receipt.ptl, wrapped as a printer template
// error. The rows expect only the template engine's message as the cause. The display text is
// whatever printer::Error::text() yields.
printer::Error template_failure() {
  return printer::Error::TemplateError{
      template_engine::Error{template_engine::ErrorKind::absent_value, "receipt.ptl", 12, 5, "absent value `doc.user`"}};
}

// A request whose body does not fit its kind: the reader's cause quotes the client's value.
constexpr std::string_view kClientValue = "Иванов +79001234567";
// Parses a receipt whose code field is a string holding kClientValue. The expected cause "invalid
// type: string, expected u32" names the mismatch but not the value. EXPECT_FALSE records a failure
// if parsing ever succeeds, and the ternary then returns an empty ParserError instead of calling
// error() on a success.
docs_parser::ParserError unreadable_receipt() {
  auto parsed = docs_parser::parse_ffd2(
      docs_parser::JsonValue::parse(R"({"receipt":{"code":")" + std::string(kClientValue) + R"("}})"));
  EXPECT_FALSE(parsed);
  return parsed ? docs_parser::ParserError{} : parsed.error();
}
// The JSON text stops inside a string, so parse_json_text fails. Its JsonTextError becomes the
// source of a ParserError that carries kBadBodyMessage. As above, a test failure is recorded and
// error() is not called if the parse succeeds.
docs_parser::ParserError broken_json_text() {
  auto parsed = docs_parser::parse_json_text(R"({"receipt":{"buyer":"Петров Пётр)");
  EXPECT_FALSE(parsed);
  return {std::string(docs_parser::kBadBodyMessage), parsed ? docs_parser::JsonTextError{} : parsed.error()};
}

// The generic-category message for an errc. Expectations built from it follow the platform's
// wording rather than a hard-coded English text.
std::string errno_text(std::errc code) { return std::make_error_code(code).message(); }

// One row of the table. An empty optional cause means the error reports no underlying cause, which
// differs from a cause that is an empty string, as in the "sql empty" row.
struct ErrorCase {
  std::string_view name;
  Error error;
  std::string text;                  // the display text
  ErrorReply reply;                  // to_reply()
  std::optional<std::string> cause;  // cause()
};

// Builds a fresh table on each call. A reply with two elements has no detail. Grouped failures
// (link 102, validation 30, printing 2000, drive 1000+code, database "Ошибка БД") put a fixed
// reason in the reply and the display text in the detail. The other failures use the display text
// itself as the reason. An empty source text passes through unchanged.
std::vector<ErrorCase> error_cases() {
  // The expected text of a fiscal storage error: the code as two lowercase hex digits, then the
  // data bytes in brackets as space-separated two-digit hex. For example, code 0x7F with data {1,
  // 2} gives "Неверное состояние ФН (0x7f, [01 02])".
  const auto fs_text = [](std::string_view code, std::string_view data) {
    return "Неверное состояние ФН (0x" + std::string(code) + ", [" + std::string(data) + "])";
  };
  // Reply codes for drive errors are 1000 plus the drive code. 0x7F = 127 gives 1127, 0 gives 1000
  // and 255 gives 1255, so both ends of the byte range are covered.
  const auto drive = [](std::uint8_t code, std::vector<std::uint8_t> data) {
    return command(cmd::FiscalStorageError{code, "Неверное состояние ФН", std::move(data)});
  };
  // The reason shared by every link failure under code 102, whether the device layer or the
  // command layer raised it. The session's own text goes to the detail.
  const std::string link_reason = "Ошибка связи с ККТ";
  const std::string marking_unsupported =
      "ККТ не поддерживает работу с маркированными товарами. Требуется обновить прошивку.";
  // Taken from the printer error's own text(), so the row tracks the printer's wording. The core
  // must pass that text on unchanged as both display text and detail.
  const std::string template_text = template_failure().text();
  // Built once so that the same error is wrapped in the "broken json text" row and also used to
  // derive its expected cause. That cause is the JsonTextError's log_text rather than the
  // ParserError's message.
  const auto json_source = broken_json_text();
  const std::string json_cause = std::get<docs_parser::JsonTextError>(*json_source.source).log_text();

  return {
      // The core's own texts.
      {"business", Error::business("Смена должна быть открыта."), "Смена должна быть открыта.",
       {1, "Смена должна быть открыта."}, {}},
      {"business composed", Error::business2("Товар 7 не найден"), "Товар 7 не найден", {1, "Товар 7 не найден"}, {}},
      {"business empty", Error::business2(""), "", {1, ""}, {}},
      {"request json", Error::request_json("Некорректный запрос"), "Некорректный запрос", {20, "Некорректный запрос"}, {}},
      {"wrong ffd", Error::wrong_ffd(), "Неподдерживаемая версия ФФД ФН.", {5000, "Неподдерживаемая версия ФФД ФН."}, {}},
      {"marking", Error::marking("Код маркировки не проверен"), "Код маркировки не проверен",
       {1, "Код маркировки не проверен"}, {}},
      {"marking composed", Error::marking2("Код 01 не найден"), "Код 01 не найден", {1, "Код 01 не найден"}, {}},
      {"marking empty", Error::marking2(""), "", {1, ""}, {}},
      {"core validation", Error::validation("Сумма не сходится"), "Сумма не сходится", {30, "Сумма не сходится"}, {}},
      {"not connected", Error(backend::SessionError::NotConnected), "Требуется подключение к кассе.",
       {1, "Требуется подключение к кассе."}, {}},
      {"not logged in", Error(backend::SessionError::NotLoggedIn), "Требуется вход сотрудника в кассовое ПО.",
       {11, "Требуется вход сотрудника в кассовое ПО."}, {}},

      // The register device.
      {"no register connection", device(DeviceError::no_connection()), "Требуется настройка подключения к ККТ.",
       {1, "Требуется настройка подключения к ККТ."}, {}},
      {"device link timeout", device(SessionError(LinkKind::Timeout)), "Таймаут", {102, link_reason, "Таймаут"}, {}},
      {"device link io", device(link_io()), "Input/output error", {102, link_reason, "Input/output error"},
       "Input/output error"},
      {"device link open", device(link_open_failed()), "Ошибка соединения с ККТ",
       {102, link_reason, "Ошибка соединения с ККТ"}, "Не удалось открыть порт /dev/ttyS9"},
      {"device link empty", device(SessionError::frame_parse_error("")), "", {102, link_reason, ""}, {}},
      {"device validation", device(validation::ValidationError{2, "Не заполнено поле code. Не заполнено поле user."}),
       "Не заполнено поле code. Не заполнено поле user.",
       {30, "Ошибка валидации входящего фискального документа", "Не заполнено поле code. Не заполнено поле user."},
       {}},
      {"device validation empty", device(validation::ValidationError{0, ""}), "",
       {30, "Ошибка валидации входящего фискального документа", ""}, {}},
      {"device printer", printing(printer::Error::InitializationError{}), "Подсистема печати не инициализирована.",
       {2000, "Ошибка подсистемы печати", "Подсистема печати не инициализирована."}, {}},
      {"device printer template", printing(template_failure()), template_text,
       {2000, "Ошибка подсистемы печати", template_text}, "absent value `doc.user`"},
      {"device printer empty", printing(printer::Error::BitmapError{""}), "", {2000, "Ошибка подсистемы печати", ""}, {}},
      {"drive state", device(DeviceError::invalid_state("Смена не открыта")), "Смена не открыта",
       {201, "Смена не открыта"}, {}},
      {"drive state empty", device(DeviceError::invalid_state("")), "", {201, ""}, {}},

      // Register commands.
      {"wrong length", command(cmd::WrongResponseLength{}), "Ответ ККТ имеет неожиданный размер",
       {101, "Ответ ККТ имеет неожиданный размер"}, {}},
      {"command link", command(link_io()), "Input/output error", {102, link_reason, "Input/output error"},
       "Input/output error"},
      {"command link busy", command(SessionError(LinkKind::DeviceIsBusy)), "Исполняющее устройство занято",
       {102, link_reason, "Исполняющее устройство занято"}, "Исполняющее устройство занято"},
      {"register", command(cmd::KktError{3}), "Ошибка ККТ (3)", {100, "Ошибка ККТ (3)"}, {}},
      {"config write", command(cmd::WriteConfigError{17}), "Ошибка при записи конфигурационного параметра (17)",
       {100, "Ошибка при записи конфигурационного параметра (17)"}, {}},
      {"drive 0x7f", drive(0x7F, {1, 2}), fs_text("7f", "01 02"), {1127, "Ошибка ФН", fs_text("7f", "01 02")}, {}},
      {"drive 0", drive(0, {}), fs_text("00", ""), {1000, "Ошибка ФН", fs_text("00", "")}, {}},
      {"drive 255", drive(255, {0xff}), fs_text("ff", "ff"), {1255, "Ошибка ФН", fs_text("ff", "ff")}, {}},
      {"unexpected drive answer", command(cmd::UnexpectedFiscalStorageResponse{0x21}), "Неожиданный ответ ФН (0x21)",
       {100, "Неожиданный ответ ФН (0x21)"}, {}},
      {"drive answer frame", command(cmd::FiscalStorageResponseError{0x12, "Нет ответа"}),
       "Ошибка при ответе ФН: 0x12 - Нет ответа", {104, "Ошибка при ответе ФН: 0x12 - Нет ответа"}, {}},
      {"command printer", command(cmd::PrinterError{4}), "Ошибка принтера (4)", {100, "Ошибка принтера (4)"}, {}},
      {"marking unsupported", command(cmd::MarkingIsNotSupported{}), marking_unsupported, {103, marking_unsupported}, {}},

      // The database.
      {"sql", database(storage::Error::SqlError{storage::DbError::sqlite(1, "no such table: good")}),
       "no such table: good", {1, "Ошибка БД", "no such table: good"}, "no such table: good"},
      {"sql empty", database(storage::Error::SqlError{storage::DbError::sqlite(1, "")}), "", {1, "Ошибка БД", ""}, ""},
      {"db create", database(storage::Error::DbCreateError{storage::DbError::sqlite(14, "unable to open database file")}),
       "Ошибка при создании БД: unable to open database file",
       {1, "Ошибка БД", "Ошибка при создании БД: unable to open database file"}, "unable to open database file"},
      {"backup file", database(storage::Error::BackupFileError{std::make_error_code(std::errc::permission_denied)}),
       "Ошибка при создании файла бэкапа: " + errno_text(std::errc::permission_denied),
       {1, "Ошибка БД", "Ошибка при создании файла бэкапа: " + errno_text(std::errc::permission_denied)},
       errno_text(std::errc::permission_denied)},
      {"thread start",
       database(storage::Error::ThreadStartError{std::make_error_code(std::errc::resource_unavailable_try_again)}),
       "Не удалось запустить поток БД: " + errno_text(std::errc::resource_unavailable_try_again),
       {1, "Ошибка БД", "Не удалось запустить поток БД: " + errno_text(std::errc::resource_unavailable_try_again)},
       errno_text(std::errc::resource_unavailable_try_again)},
      {"db closed", database(storage::Error::Closed{}), "Поток БД остановлен, запрос не выполнен",
       {1, "Ошибка БД", "Поток БД остановлен, запрос не выполнен"}, {}},

      // The document reader: the cause keeps the client's value out.
      {"unreadable document", Error(unreadable_receipt()), "Ошибка при разборе тела запроса.",
       {20, "Ошибка при разборе тела запроса."}, "invalid type: string, expected u32"},
      {"broken json text", Error(json_source), "Ошибка при разборе тела запроса.",
       {20, "Ошибка при разборе тела запроса."}, json_cause},
      {"not a document", Error(docs_parser::ParserError{std::string(docs_parser::kNotAnObjectMessage), std::nullopt}),
       "В теле запроса должен быть json-объект.", {20, "В теле запроса должен быть json-объект."}, {}},

      // Configuration file and I/O.
      {"config read", Error(kkt_config::ConfigError::ReadConfig), "Ошибка чтения конфигурационного файла.",
       {1, "Ошибка чтения конфигурационного файла."}, {}},
      {"config serialize", Error(kkt_config::ConfigError::SerializationError),
       "Ошибка сериализации секции конфигурационного файла.", {1, "Ошибка сериализации секции конфигурационного файла."},
       {}},
      {"io", Error::io(std::make_error_code(std::errc::no_such_file_or_directory)),
       errno_text(std::errc::no_such_file_or_directory), {1, errno_text(std::errc::no_such_file_or_directory)}, {}},

      // Release archives and the update exchange's encoding.
      {"zip io", Error(Error::ZipError::io_error(std::make_error_code(std::errc::io_error))),
       errno_text(std::errc::io_error), {1, errno_text(std::errc::io_error)}, errno_text(std::errc::io_error)},
      {"zip invalid", Error(Error::ZipError::invalid("Invalid local file header")),
       "invalid Zip archive: Invalid local file header", {1, "invalid Zip archive: Invalid local file header"}, {}},
      {"zip unsupported", Error(Error::ZipError::unsupported("Compression method not supported")),
       "unsupported Zip archive: Compression method not supported",
       {1, "unsupported Zip archive: Compression method not supported"}, {}},
      {"zip not found", Error(Error::ZipError::file_not_found()), "specified file not found in archive",
       {1, "specified file not found in archive"}, {}},
      {"crypto", Error::crypto("the text is shorter than 32 characters"), "the text is shorter than 32 characters",
       {1, "the text is shorter than 32 characters"}, {}},
  };
}

// SCOPED_TRACE adds the row name to every failure inside the loop. The streamed code and reason
// show the actual reply when the triple does not match.
TEST(BackendError, EveryVariantHasItsTextReplyAndCause) {
  for (const auto& c : error_cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.error.text(), c.text);
    EXPECT_EQ(c.error.to_reply(), c.reply) << c.error.to_reply().code << " " << c.error.to_reply().reason;
    EXPECT_EQ(c.error.cause(), c.cause);
  }
}

// The free text() for the core's session states must give the same strings that the wrapped Error
// gives in the "not connected" and "not logged in" rows.
TEST(BackendError, TheSessionTextsStandAlone) {
  EXPECT_EQ(text(backend::SessionError::NotConnected), "Требуется подключение к кассе.");
  EXPECT_EQ(text(backend::SessionError::NotLoggedIn), "Требуется вход сотрудника в кассовое ПО.");
}

// The debug form names each variant and nests inner variants in parentheses. Strings are quoted
// with inner quotes escaped, so a "b" becomes "a \"b\"". For a parser error it shows the message
// and the source's log form.
TEST(BackendError, DebugFormNamesTheVariantAndHidesClientValues) {
  struct DebugCase {
    Error error;
    std::string expected;
  };
  const std::vector<DebugCase> cases = {
      {Error::wrong_ffd(), "WrongFiscalStorageFfd"},
      {Error::business("a \"b\""), R"(BusinessError("a \"b\""))"},
      {Error::validation("x"), R"(ValidationError("x"))"},
      {Error(backend::SessionError::NotLoggedIn), "SessionError(NotLoggedIn)"},
      {device(DeviceError::no_connection()), "KktError(NoKktConnection)"},
      {command(cmd::KktError{3}), "KktError(KktError(KktError(3)))"},
      {database(storage::Error::Closed{}), "StorageError(Closed)"},
      {Error(kkt_config::ConfigError::WriteConfig), "KktConfigError(WriteConfig)"},
      {Error(unreadable_receipt()),
       R"(DocsParserError(ParserError { msg: "Ошибка при разборе тела запроса.", source: invalid type: string, expected u32 }))"},
  };
  // Each case is compared through both debug_string() and operator<<, so the stream operator must
  // write exactly the debug form.
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.debug_string(), c.expected);
    std::ostringstream streamed;
    streamed << c.error;
    EXPECT_EQ(streamed.str(), c.expected);
  }
  // The I/O debug form holds the numeric error value and the quoted message. Building the
  // expectation from ENOENT and errno_text keeps the test independent of any platform's numbering
  // and wording.
  const Error io = Error::io(std::make_error_code(std::errc::no_such_file_or_directory));
  EXPECT_EQ(io.debug_string(), "IoError(" + std::to_string(ENOENT) + ", \"" +
                                   errno_text(std::errc::no_such_file_or_directory) + "\")");
}

// ASSERT_TRUE stops the test before a missing cause would be dereferenced. The client value must
// not appear in the cause, the debug form or the display text.
TEST(BackendError, AClientValueReachesNeitherTheCauseNorTheDebugForm) {
  const Error error(unreadable_receipt());
  ASSERT_TRUE(error.cause());
  EXPECT_EQ(error.cause()->find(kClientValue), std::string::npos);
  EXPECT_EQ(error.debug_string().find(kClientValue), std::string::npos);
  EXPECT_EQ(error.text().find(kClientValue), std::string::npos);

  // The same check for the cut-off JSON text, using the buyer name from inside the broken string.
  // The display text is not checked here because the table already fixes it as kBadBodyMessage.
  const Error json(broken_json_text());
  ASSERT_TRUE(json.cause());
  EXPECT_EQ(json.cause()->find("Петров"), std::string::npos);
  EXPECT_EQ(json.debug_string().find("Петров"), std::string::npos);
}

}  // namespace backend::error_test
