/*
 * Turns a backend::Error into four things: its display text, its debug string for logs, its
 * underlying cause and its reply triple. Each one visits the variant with one lambda per
 * alternative. Fixed tables, indexed by a variant index or an enum value, supply debug names,
 * session texts and codes, config names and command reply codes; static_asserts tie the
 * variant-name and command-code tables to their variants' sizes. Register errors pass from
 * device_reply to command_reply to link_reply, so a link failure gets the same triple whether the
 * device or a command reports it, and the cause helpers follow the same nesting.
 */
#include "backend/error.hpp"

#include <fmt/format.h>

#include <array>
#include <cstddef>

#include "kkt_session/session_error.hpp"

namespace backend {

// Named, not unnamed: the whole library may be compiled as one translation unit.
namespace error_detail {

// Merges lambdas into one callable whose overloaded operator() lets std::visit pick the lambda by
// the alternative's type.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
// Lets Overload{...} deduce its base lambdas from the braced arguments.
template <class... F>
Overload(F...) -> Overload<F...>;

// Debug names of the variants, in the variant's order.
constexpr std::array<std::string_view, 16> kVariantNames = {
    "BusinessError",   "BusinessError2", "RequestJsonError", "WrongFiscalStorageFfd", "MarkingError",
    "MarkingError2",   "ValidationError", "SessionError",    "BackofficeError",       "KktError",
    "StorageError",    "DocsParserError", "KktConfigError",  "IoError",               "ZipError",
    "CryptoError",
};
// Adding a variant to Error::Value without a name here stops the build instead of misnaming debug
// strings.
static_assert(kVariantNames.size() == std::variant_size_v<Error::Value>, "every variant needs its debug name");

// One session error's debug name, display text and reply code.
struct SessionErrorRow {
  std::string_view name;
  std::string_view text;
  std::uint32_t code;
};
// Indexed by the SessionError's numeric value, so NotConnected (0) gives code 1 and NotLoggedIn
// (1) gives code 11; the rows must keep the enum's order.
constexpr std::array<SessionErrorRow, 2> kSessionErrors = {{
    {"NotConnected", "Требуется подключение к кассе.", 1},
    {"NotLoggedIn", "Требуется вход сотрудника в кассовое ПО.", 11},
}};

// Reads the row at the enumerator's value; text, debug_string and to_reply all use it.
const SessionErrorRow& session_row(SessionError error) { return kSessionErrors[static_cast<std::size_t>(error)]; }

// Debug names of ConfigError, looked up by its numeric value in debug_string.
constexpr std::array<std::string_view, 4> kConfigErrorNames = {
    "ReadConfig", "WriteConfig", "DeserializationError", "SerializationError"};

constexpr std::string_view kLinkReason = "Ошибка связи с ККТ";
constexpr std::string_view kStorageReason = "Ошибка БД";
constexpr std::string_view kDeviceValidationReason = "Ошибка валидации входящего фискального документа";
constexpr std::string_view kPrinterReason = "Ошибка подсистемы печати";
constexpr std::string_view kFiscalStorageReason = "Ошибка ФН";
// The drive's own answer code is added to this base: code 5 replies as 1005.
constexpr std::uint32_t kFiscalStorageCodeBase = 1000;

// Reply codes of the command errors whose reason is the command error's own text, in the
// command error's variant order; the link and drive rows are answered apart and hold 0 here.
constexpr std::array<std::uint32_t, 9> kCommandCodes = {101, 0, 100, 100, 0, 100, 104, 100, 103};
// Keeps the table the same length as the command error variant.
static_assert(kCommandCodes.size() == std::variant_size_v<kkt_commands::KktCommandError::Value>,
              "every command error needs its reply code");

// A reply with no details.
ErrorReply plain(std::uint32_t code, std::string reason) { return {code, std::move(reason), std::nullopt}; }

// The link's own reply triple, so a link failure reads the same whichever layer reports it.
ErrorReply link_reply(const kkt_session::SessionError& error) {
  // Converts the link's code to the reply's unsigned type and moves its reason and details over
  // unchanged.
  auto link = kkt_session::session_error_text(error);
  return {static_cast<std::uint32_t>(link.code), std::move(link.reason), std::move(link.details)};
}

// The link case is checked first, then the drive, and only other alternatives fall to the code
// table.
ErrorReply command_reply(const kkt_commands::KktCommandError& error) {
  if (const auto* link = error.get<kkt_session::SessionError>()) return link_reply(*link);
  if (const auto* drive = error.get<kkt_commands::FiscalStorageError>()) {
    // The drive's reply keeps the fixed reason and moves the command error's text into the
    // details.
    return {kFiscalStorageCodeBase + drive->code, std::string(kFiscalStorageReason), error.text()};
  }
  return plain(kCommandCodes[error.value().index()], error.text());
}

// Chooses the code per device alternative: 1 with no register connection, 30 with the validation
// details, 2000 with the printer's text, 201 with the drive state text. Link and command errors go
// through their own helpers.
ErrorReply device_reply(const kkt_device::DeviceError& error) {
  return std::visit(
      Overload{
          [](const kkt_device::DeviceError::NoKktConnection&) {
            return plain(1, std::string(kkt_device::DeviceError::NoKktConnection::kText));
          },
          [](const kkt_session::SessionError& e) { return link_reply(e); },
          [](const kkt_commands::KktCommandError& e) { return command_reply(e); },
          [](const validation::ValidationError& e) {
            return ErrorReply{30, std::string(kDeviceValidationReason), e.details};
          },
          [](const printer::Error& e) { return ErrorReply{2000, std::string(kPrinterReason), e.text()}; },
          [](const kkt_device::DeviceError::InvalidFiscalStorageStateError& e) { return plain(201, e.text); },
      },
      error.value());
}

using Cause = std::optional<std::string>;

// What the link error carries beneath its text: the transport's or the system call's message.
Cause link_cause(const kkt_session::SessionError& error) {
  // The transport message takes precedence; the I/O message is used only when there is no
  // transport error.
  if (const auto* transport = error.transport_error()) return transport->msg;
  if (const auto* io = error.io_error()) return io->message;
  return std::nullopt;
}

Cause device_cause(const kkt_device::DeviceError& error) {
  if (const auto* link = error.get<kkt_session::SessionError>()) return link_cause(*link);
  if (const auto* command = error.get<kkt_commands::KktCommandError>()) {
    // A link error inside a command gives the link's own text as the cause, not the transport or
    // I/O message link_cause would give.
    if (const auto* link = command->get<kkt_session::SessionError>()) return link->text();
    return std::nullopt;
  }
  // Of the printer's errors, only a template rendering failure gives a cause.
  if (const auto* printing = error.get<printer::Error>()) {
    if (const auto* rendering = printing->get<printer::Error::TemplateError>()) return rendering->error.message;
  }
  return std::nullopt;
}

// A database error gives its text; a backup-file or thread-start failure gives its error_code's
// message.
Cause storage_cause(const storage::Error& error) {
  if (const auto* db = error.db_error()) return db->text();
  if (const auto* backup = std::get_if<storage::Error::BackupFileError>(&error.value())) return backup->error.message();
  if (const auto* start = std::get_if<storage::Error::ThreadStartError>(&error.value())) return start->error.message();
  return std::nullopt;
}

// What the back office's error carries beneath its text: the transfer's or the system's message.
Cause backoffice_cause(const backoffice::BackofficeError& error) {
  if (const auto* http = error.get<backoffice::BackofficeError::HttpClientError>()) return http->error.message;
  if (const auto* io = error.get<backoffice::BackofficeError::IoError>()) return io->error.message();
  return std::nullopt;
}

// The reader's cause as logs may show it: the client's values reduced to their kinds.
Cause parser_cause(const docs_parser::ParserError& error) {
  if (!error.source) return std::nullopt;
  return std::visit([](const auto& source) -> std::string { return source.log_text(); }, *error.source);
}

}  // namespace error_detail

// Looks up the display text in kSessionErrors.
std::string_view text(SessionError error) { return error_detail::session_row(error).text; }

// Constant texts are copied into a std::string; composed ones are returned as they are.
std::string Error::text() const {
  using error_detail::Overload;
  return std::visit(Overload{
                        [](const BusinessError& e) { return std::string(e.text); },
                        [](const BusinessError2& e) { return e.text; },
                        [](const RequestJsonError& e) { return std::string(e.text); },
                        [](const WrongFiscalStorageFfd&) { return std::string(WrongFiscalStorageFfd::kText); },
                        [](const MarkingError& e) { return std::string(e.text); },
                        [](const MarkingError2& e) { return e.text; },
                        [](const ValidationError& e) { return e.text; },
                        [](const SessionError& e) { return std::string(backend::text(e)); },
                        [](const backoffice::BackofficeError& e) { return e.text(); },
                        [](const kkt_device::DeviceError& e) { return e.text(); },
                        [](const storage::Error& e) { return e.text(); },
                        [](const docs_parser::ParserError& e) { return e.msg; },
                        [](const kkt_config::ConfigError& e) { return std::string(kkt_config::message(e)); },
                        [](const IoError& e) { return e.error.message(); },
                        [](const ZipError& e) { return e.text(); },
                        [](const CryptoError& e) { return e.text; },
                    },
                    value_);
}

// The payload is computed first so an empty one can drop the parentheses.
std::string Error::debug_string() const {
  using error_detail::Overload;
  const auto payload = std::visit(
      Overload{
          [](const BusinessError& e) { return fmt::format("{:?}", e.text); },
          [](const BusinessError2& e) { return fmt::format("{:?}", e.text); },
          [](const RequestJsonError& e) { return fmt::format("{:?}", e.text); },
          [](const WrongFiscalStorageFfd&) { return std::string(); },
          [](const MarkingError& e) { return fmt::format("{:?}", e.text); },
          [](const MarkingError2& e) { return fmt::format("{:?}", e.text); },
          [](const ValidationError& e) { return fmt::format("{:?}", e.text); },
          [](const SessionError& e) { return std::string(error_detail::session_row(e).name); },
          [](const backoffice::BackofficeError& e) { return e.debug_string(); },
          [](const kkt_device::DeviceError& e) { return e.debug_string(); },
          [](const storage::Error& e) { return e.debug(); },
          [](const docs_parser::ParserError& e) { return e.log_text(); },
          [](const kkt_config::ConfigError& e) {
            // The config error is named only by its table entry, not by its message.
            return std::string(error_detail::kConfigErrorNames[static_cast<std::size_t>(e)]);
          },
          [](const IoError& e) { return fmt::format("{}, {:?}", e.error.value(), e.error.message()); },
          [](const ZipError& e) { return e.debug_string(); },
          [](const CryptoError& e) { return fmt::format("{:?}", e.text); },
      },
      value_);
  // The name comes from the variant index, so kVariantNames must follow Value's order.
  const auto name = error_detail::kVariantNames[value_.index()];
  // An empty payload gives the bare name, as for WrongFiscalStorageFfd. A BusinessError with text
  // x gives BusinessError("x"), because {:?} quotes and escapes the text.
  return payload.empty() ? std::string(name) : fmt::format("{}({})", name, payload);
}

// Only the wrapping variants are checked, in this order; every variant that carries its own text
// has no cause.
std::optional<std::string> Error::cause() const {
  if (const auto* backoffice = get<backoffice::BackofficeError>()) return error_detail::backoffice_cause(*backoffice);
  if (const auto* device = get<kkt_device::DeviceError>()) return error_detail::device_cause(*device);
  if (const auto* database = get<storage::Error>()) return error_detail::storage_cause(*database);
  if (const auto* parser = get<docs_parser::ParserError>()) return error_detail::parser_cause(*parser);
  if (const auto* archive = get<ZipError>()) return archive->cause();
  return std::nullopt;
}

// The codes follow the table in error.hpp. Business, marking, back-office, config, I/O, zip and
// crypto errors all reply 1, request and parser errors 20, validation 30, and the drive's version
// 5000.
ErrorReply Error::to_reply() const {
  using error_detail::Overload;
  using error_detail::plain;
  return std::visit(
      Overload{
          [](const BusinessError& e) { return plain(1, std::string(e.text)); },
          [](const BusinessError2& e) { return plain(1, e.text); },
          [](const RequestJsonError& e) { return plain(20, std::string(e.text)); },
          [](const WrongFiscalStorageFfd&) { return plain(5000, std::string(WrongFiscalStorageFfd::kText)); },
          [](const MarkingError& e) { return plain(1, std::string(e.text)); },
          [](const MarkingError2& e) { return plain(1, e.text); },
          [](const ValidationError& e) { return plain(30, e.text); },
          [](const SessionError& e) {
            // Reply code and text both come from kSessionErrors, so the reply matches text().
            const auto& row = error_detail::session_row(e);
            return plain(row.code, std::string(row.text));
          },
          [](const backoffice::BackofficeError& e) { return plain(1, e.text()); },
          [](const kkt_device::DeviceError& e) { return error_detail::device_reply(e); },
          // The database's own text never becomes the reason: it goes to the details.
          [](const storage::Error& e) { return ErrorReply{1, std::string(error_detail::kStorageReason), e.text()}; },
          [](const docs_parser::ParserError& e) { return plain(20, e.msg); },
          [](const kkt_config::ConfigError& e) { return plain(1, std::string(kkt_config::message(e))); },
          [](const IoError& e) { return plain(1, e.error.message()); },
          [](const ZipError& e) { return plain(1, e.text()); },
          [](const CryptoError& e) { return plain(1, e.text); },
      },
      value_);
}

// Streams the debug string, so test failure output shows the variant name and payload.
std::ostream& operator<<(std::ostream& out, const Error& error) { return out << error.debug_string(); }

}  // namespace backend
