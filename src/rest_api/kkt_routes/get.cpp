// GET /Kkt/<command>: matches the command, parses a document number, runs the read and answers
// its body with HTTP 200; an unknown command is an empty 404, a bad number an empty 400.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "rest_api/common.hpp"
#include "rest_api/kkt_routes/firmware.hpp"
#include "rest_api/kkt_routes/kkt_routes.hpp"
#include "rest_api/kkt_routes/reads.hpp"
#include "rest_api/kkt_routes/replies.hpp"
#include "util/log.hpp"

namespace rest_api::kkt_routes {

namespace detail_get {

// The target under which get_kkt writes both its "cannot parse number" lines and its reply lines,
// and whose debug level it checks before formatting a reply.
constexpr std::string_view kLogTarget = "rest_api::kkt_routes";

// The four document reads must stay last and in this order: is_document_command treats every value
// from ReadDocument on as a command that takes a number.
enum class Command : std::uint8_t {
  CheckConnection,
  GetTime,
  GetKktInfo,
  GetCommonInfo,
  GetFirmwareVersion,
  HasInactiveSecondaryFirmware,
  HasFirmwareToUpdate,
  GetUpdateFirmwareState,
  GetCapabilities,
  FsGetStatus,
  FsGetNumber,
  FsGetValidity,
  FsGetShiftState,
  FsGetFfd,
  GetLastFiscalReport,
  ConfigReadOfdAddress,
  ConfigReadIsmAddress,
  ConfigReadMarkingKeysAddress,
  ConfigReadBluetoothPassword,
  ConfigReadWiFiAccessPointParameters,
  ConfigReadKktMedia,
  GetConnectionInfo,
  FsCheckConnected,
  ReportFdStatus,
  ReportMarkingStatus,
  UtilGetSerialPorts,
  ReadDocument,
  ReadDocumentDirect,
  ReadArchiveDocument,
  ReadFiscalReport,
};

// One command name as it appears after "/Kkt/" in the path, matched byte for byte and so by case
// ("gettime" is not "getTime").
struct Name {
  std::string_view text;
  Command command;
};

// The size 26 must equal the number of rows. Two of the names contain a slash, so
// "report/fdStatus" is matched as a whole and "report/fdStatus/" is not found.
constexpr std::array<Name, 26> kPlainNames = {{
    {"checkConnection", Command::CheckConnection},
    {"getTime", Command::GetTime},
    {"getKktInfo", Command::GetKktInfo},
    {"getCommonInfo", Command::GetCommonInfo},
    {"getFirmwareVersion", Command::GetFirmwareVersion},
    {"hasInactiveSecondaryFirmware", Command::HasInactiveSecondaryFirmware},
    {"hasFirmwareToUpdate", Command::HasFirmwareToUpdate},
    {"getUpdateFirmwareState", Command::GetUpdateFirmwareState},
    {"getCapabilities", Command::GetCapabilities},
    {"fsGetStatus", Command::FsGetStatus},
    {"fsGetNumber", Command::FsGetNumber},
    {"fsGetValidity", Command::FsGetValidity},
    {"fsGetShiftState", Command::FsGetShiftState},
    {"fsGetFfd", Command::FsGetFfd},
    {"getLastFiscalReport", Command::GetLastFiscalReport},
    {"configReadOfdAddress", Command::ConfigReadOfdAddress},
    {"configReadIsmAddress", Command::ConfigReadIsmAddress},
    {"configReadMarkingKeysAddress", Command::ConfigReadMarkingKeysAddress},
    {"configReadBluetoothPassword", Command::ConfigReadBluetoothPassword},
    {"configReadWiFiAccessPointParameters", Command::ConfigReadWiFiAccessPointParameters},
    {"configReadKktMedia", Command::ConfigReadKktMedia},
    {"getConnectionInfo", Command::GetConnectionInfo},
    {"fsCheckConnected", Command::FsCheckConnected},
    {"report/fdStatus", Command::ReportFdStatus},
    {"report/markingStatus", Command::ReportMarkingStatus},
    {"utilGetSerialPorts", Command::UtilGetSerialPorts},
}};

// Tried in this order after the plain names, so "readFiscalReport/12" is never "readDocument/".
constexpr std::array<Name, 4> kDocumentPrefixes = {{
    {"readDocument/", Command::ReadDocument},
    {"readDocumentDirect/", Command::ReadDocumentDirect},
    {"readArchiveDocument/", Command::ReadArchiveDocument},
    {"readFiscalReport/", Command::ReadFiscalReport},
}};

// number_text is the rest of the path after a document prefix and may be empty ("readDocument/"
// gives ""), which parse_document_number then refuses with a 400.
struct Match {
  Command command;
  std::string_view number_text;  // document commands only
};

// Plain names need the whole text to be equal; only then are the prefixes tried, so a document
// command without its slash, such as "readDocumentDirect", matches nothing and gets a 404.
std::optional<Match> match(std::string_view text) {
  for (const auto& name : kPlainNames) {
    if (text == name.text) return Match{name.command, {}};
  }
  for (const auto& prefix : kDocumentPrefixes) {
    if (text.starts_with(prefix.text)) return Match{prefix.command, text.substr(prefix.text.size())};
  }
  return std::nullopt;
}

// Relies on the enum order: ReadDocument and the three values after it are the only ones at or
// above it.
bool is_document_command(Command command) { return command >= Command::ReadDocument; }

// Replies that carry a secret (the PIN, the Wi-Fi password) or customer data (buyer names and
// INNs in documents) are logged by their size only.
bool reply_is_private(Command command) {
  // The six cases here are the password reads and the four document reads; every other command has
  // its body written whole into the debug log.
  switch (command) {
    case Command::ConfigReadBluetoothPassword:
    case Command::ConfigReadWiFiAccessPointParameters:
    case Command::ReadDocument:
    case Command::ReadDocumentDirect:
    case Command::ReadArchiveDocument:
    case Command::ReadFiscalReport:
      return true;
    default:
      return false;
  }
}

// Each command maps to one reader; number is passed only to the four document reads and ignored by
// the rest. The update state, the two report statuses and the serial port list are answered
// without co_await, so those replies never wait on the register.
boost::asio::awaitable<std::string> run(Command command, std::uint32_t number, const backend::Backend& backend) {
  switch (command) {
    case Command::CheckConnection: co_return co_await reads::check_connection(backend);
    case Command::GetTime: co_return co_await reads::get_time(backend);
    case Command::GetKktInfo: co_return co_await reads::get_kkt_info(backend);
    case Command::GetCommonInfo: co_return co_await reads::get_common_info(backend);
    case Command::GetFirmwareVersion: co_return co_await reads::get_firmware_version(backend);
    case Command::HasInactiveSecondaryFirmware: co_return co_await reads::has_inactive_secondary_firmware(backend);
    case Command::HasFirmwareToUpdate: co_return co_await reads::has_firmware_to_update(backend);
    case Command::GetUpdateFirmwareState: co_return update_firmware_state_reply(backend);
    case Command::GetCapabilities: co_return co_await reads::get_capabilities(backend);
    case Command::FsGetStatus: co_return co_await reads::fs_get_status(backend);
    case Command::FsGetNumber: co_return co_await reads::fs_get_number(backend);
    case Command::FsGetValidity: co_return co_await reads::fs_get_validity(backend);
    case Command::FsGetShiftState: co_return co_await reads::fs_get_shift_state(backend);
    case Command::FsGetFfd: co_return co_await reads::fs_get_ffd(backend);
    case Command::GetLastFiscalReport: co_return co_await reads::get_last_fiscal_report(backend);
    case Command::ConfigReadOfdAddress: co_return co_await reads::config_read_ofd_address(backend);
    case Command::ConfigReadIsmAddress: co_return co_await reads::config_read_ism_address(backend);
    case Command::ConfigReadMarkingKeysAddress: co_return co_await reads::config_read_marking_keys_address(backend);
    case Command::ConfigReadBluetoothPassword: co_return co_await reads::config_read_bluetooth_password(backend);
    case Command::ConfigReadWiFiAccessPointParameters:
      co_return co_await reads::config_read_wifi_access_point_parameters(backend);
    case Command::ConfigReadKktMedia: co_return co_await reads::config_read_kkt_media(backend);
    case Command::GetConnectionInfo: co_return co_await reads::get_connection_info(backend);
    case Command::FsCheckConnected: co_return co_await reads::fs_check_connected(backend);
    case Command::ReportFdStatus: co_return reads::archive_report_status(backend);
    case Command::ReportMarkingStatus: co_return reads::marking_report_status(backend);
    case Command::UtilGetSerialPorts: co_return write_serial_ports_reply();
    case Command::ReadDocument: co_return co_await reads::read_document(backend, number);
    case Command::ReadDocumentDirect: co_return co_await reads::read_document_direct(backend, number);
    case Command::ReadArchiveDocument: co_return co_await reads::read_archive_document(backend, number);
    case Command::ReadFiscalReport: co_return co_await reads::read_fiscal_report(backend, number);
  }
  // Reached only for a value that names no enumerator, since each case above returns; the reply is
  // then an empty body.
  co_return std::string();
}

}  // namespace detail_get

// The command text is taken by value, so it lives in the coroutine frame for the whole request and
// the reply log line can still print it after the read has finished.
boost::asio::awaitable<http_server::Reply> get_kkt(std::string command, backend::Backend backend) {
  using namespace detail_get;
  const auto found = match(command);
  // An unknown command ends here, before any log line, so a 404 leaves nothing in the log.
  if (!found) co_return common::not_found_reply();
  std::uint32_t number = 0;
  if (is_document_command(found->command)) {
    const auto parsed = parse_document_number(found->number_text);
    if (!parsed) {
      // The unparsed text is quoted in the log, e.g. "cannot parse number '5/'" for
      // readDocument/5/, and the reply is an empty 400.
      util::log::get(kLogTarget).debug("cannot parse number '{}'", found->number_text);
      co_return common::bad_request_reply();
    }
    // Non-document commands keep number at 0, which their readers ignore.
    number = *parsed;
  }
  auto body = co_await run(found->command, number, backend);
  // Checking the level first means a long document body is not formatted into a log line when
  // debug logging is off.
  if (util::log::enabled(kLogTarget, util::log::Level::debug)) {
    auto& log = util::log::get(kLogTarget);
    // Private replies are logged by length only, e.g. "(34 bytes)" for the Bluetooth password
    // reply, so the secret never reaches the log.
    if (reply_is_private(found->command)) log.debug("GET /Kkt/{} -> ({} bytes)", command, body.size());
    else log.debug("GET /Kkt/{} -> {}", command, body);
  }
  // Every command that ran answers status 200 with a JSON body, error envelopes included; only 404
  // and 400 are set by this function.
  co_return common::reply(std::move(body));
}

}  // namespace rest_api::kkt_routes
