// POST /Kkt/<command>: decodes the body, logs it, matches the command, runs it and answers its
// body with HTTP 200; a command that matches no name is an empty 404. This file holds the frame
// and the set-up and configuration commands; firmware, printing, reports and the drive reset
// have files of their own.

#include <array>
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

#include "backend/response.hpp"
#include "backend/update/state.hpp"
#include "kkt_config/toml_fields.hpp"
#include "kkt_device/device_error.hpp"
#include "ofd_client/client.hpp"
#include "platform/serial_port_name.hpp"
#include "rest_api/common.hpp"
#include "rest_api/common/readers.hpp"
#include "rest_api/common/writers.hpp"
#include "rest_api/kkt_routes/firmware.hpp"
#include "rest_api/kkt_routes/kkt_routes.hpp"
#include "rest_api/kkt_routes/post_bodies.hpp"
#include "rest_api/kkt_routes/post_commands.hpp"
#include "rest_api/kkt_routes/reset.hpp"
#include "util/log.hpp"
#include "util/utf.hpp"
#include "validation/validation_error.hpp"

namespace rest_api::kkt_routes {

// The `app` table of config.toml: the installed service's version.
struct AppConfig {
  // Set only by from_toml below; init copies it into the update state's current_version.
  std::string version;
};

// Picked by read_section through the type_identity tag. The node must be a table holding a string
// "version"; the first check that fails (table shape, then the key) hands its message up
// unchanged.
std::expected<AppConfig, std::string> from_toml(const toml::node& node, std::type_identity<AppConfig>) {
  auto table = kkt_config::toml_fields::as_table(node);
  if (!table) return std::unexpected(std::move(table.error()));
  auto version = kkt_config::toml_fields::required_string(**table, "version");
  if (!version) return std::unexpected(std::move(version.error()));
  return AppConfig{std::move(*version)};
}

namespace detail_post {

// The logger name for every line this file writes, except body-reader failures, which go under
// "rest_api::common". post_kkt also passes it to util::log::enabled before it builds any debug
// line.
constexpr std::string_view kLogTarget = "rest_api::kkt_routes";
// The single message for every body that does not read, and also for an ofdCheckConnection port
// above 65535, so a client gets the same error text in both cases.
constexpr std::string_view kUnreadable = "Ошибка десериализации";
constexpr std::string_view kNoConfig = "Ошибка инициализации конфигурационного файла.";
constexpr std::string_view kNoOfdAddress = "Не указан адрес ОФД.";
constexpr std::string_view kOfdUnreachable = "Ошибка при подключении к ОФД.";
// Used only by setTime, inside its own envelope with code 2, rather than the request_json error
// that other unreadable bodies get.
constexpr std::string_view kSetTimeUnreadable = "Ошибка при разборе тела запроса";
// The service's mode, as "init" reports it.
constexpr std::string_view kMode = "Production";

// One value per recognised name. FsReset and ResetFiscalStorage both lead to the same handler in
// run.
enum class Command : std::uint8_t {
  Init,
  Print,
  SetTime,
  FsReset,
  PrintSlip,
  PrintText,
  UpdateFirmware,
  OpenCashDrawer,
  ReportFdBuild,
  SetConnectionInfo,
  ResetFiscalStorage,
  OfdCheckConnection,
  ConfigWriteKktMedia,
  ReportMarkingBuild,
  PrintArchiveDocument,
  ConfigWriteOfdAddress,
  ConfigWriteIsmAddress,
  DeleteLastFiscalReport,
  ActivateSecondaryFirmware,
  ConfigWriteBluetoothPassword,
  ConfigWriteMarkingKeysAddress,
  ConfigWriteWiFiAccessPointParameters,
  UpdateLastFiscalReportFromFiscalStorage,
};

struct Name {
  std::string_view text;
  Command command;
};

// The array size must equal the number of entries. Adding a command takes a Command value, an
// entry here and a case in run; a name with no entry answers 404.
constexpr std::array<Name, 23> kNames = {{
    {"init", Command::Init},
    {"print", Command::Print},
    {"setTime", Command::SetTime},
    {"fsReset", Command::FsReset},
    {"printSlip", Command::PrintSlip},
    {"printText", Command::PrintText},
    {"updateFirmware", Command::UpdateFirmware},
    {"openCashDrawer", Command::OpenCashDrawer},
    {"report/fdBuild", Command::ReportFdBuild},
    {"setConnectionInfo", Command::SetConnectionInfo},
    {"resetFiscalStorage", Command::ResetFiscalStorage},
    {"ofdCheckConnection", Command::OfdCheckConnection},
    {"configWriteKktMedia", Command::ConfigWriteKktMedia},
    {"report/markingBuild", Command::ReportMarkingBuild},
    {"printArchiveDocument", Command::PrintArchiveDocument},
    {"configWriteOfdAddress", Command::ConfigWriteOfdAddress},
    {"configWriteIsmAddress", Command::ConfigWriteIsmAddress},
    {"deleteLastFiscalReport", Command::DeleteLastFiscalReport},
    {"activateSecondaryFirmware", Command::ActivateSecondaryFirmware},
    {"configWriteBluetoothPassword", Command::ConfigWriteBluetoothPassword},
    {"configWriteMarkingKeysAddress", Command::ConfigWriteMarkingKeysAddress},
    {"configWriteWiFiAccessPointParameters", Command::ConfigWriteWiFiAccessPointParameters},
    {"updateLastFiscalReportFromFiscalStorage", Command::UpdateLastFiscalReportFromFiscalStorage},
}};

// A linear scan with exact comparison: "Init", "init/" or " init" all miss and give nothing, which
// post_kkt turns into an empty 404.
std::optional<Command> match(std::string_view command) {
  for (const auto& name : kNames) {
    if (name.text == command) return name.command;
  }
  return std::nullopt;
}

// Commands whose bodies carry a PIN, a Wi-Fi password or customer data (buyer's name and INN in a
// document): their log lines carry the command and byte counts only.
bool is_private(Command command) {
  // Only these five commands are hidden. A new command whose body carries secrets must be listed
  // here, or its body is logged in full at debug level.
  switch (command) {
    case Command::ConfigWriteBluetoothPassword:
    case Command::ConfigWriteWiFiAccessPointParameters:
    case Command::Print:
    case Command::PrintText:
    case Command::PrintArchiveDocument:
      return true;
    default:
      return false;
  }
}

// Every debug call site in this file checks should_log first, so its arguments are formatted only
// when debug is on. The warn line in ofd_unreachable is written at any level that allows warn.
spdlog::logger& log() { return util::log::get(kLogTarget); }

// The success envelope of every command that returns nothing: no message and an Empty response.
std::string plain_success() {
  return backend::response::reply_json(
      backend::response::Ok<backend::response::Empty>{std::nullopt, backend::response::Empty{}});
}

// Returns the error's own reply when the step failed, otherwise the plain success envelope, so
// outcome({}) answers success.
std::string outcome(backend::Result<void> done) {
  if (!done) return backend::response::reply(std::move(done.error()));
  return plain_success();
}

// A body reader's failure: its value-free explanation at debug level under "rest_api::common",
// and the error every unreadable body gets.
backend::Error unreadable(const std::string& explanation) {
  auto& common_log = util::log::get("rest_api::common");
  // Whether this line appears depends on the level of "rest_api::common", not on that of
  // kLogTarget.
  if (common_log.should_log(spdlog::level::debug)) common_log.debug("deserialization error: {}", explanation);
  return backend::Error::request_json(kUnreadable);
}

// Loads the update state, sets its current version from the app table, clears every release's
// remind-later flag, saves the state, and only then answers with the mode. A failed save answers
// with the save's error, and no mode is sent.
boost::asio::awaitable<std::string> init(backend::Backend backend) {
  auto& update_log = util::log::get("backend::update");
  update_log.trace("Получаем состояние проверки обновлений");
  auto state = co_await backend::update::load_state(backend);
  update_log.trace("Определяем номер текущей версии из конфигурации");
  // read_section holds the configuration's short lock only for the lookup, and logs a table of
  // the wrong shape itself.
  auto app = backend.config->read_section<AppConfig>("app");
  // A failed read and an absent app section both give the kNoConfig business error. The loaded
  // state is then left unsaved, so its flags stay as they were.
  if (!app || !*app) co_return backend::response::reply(backend::Error::business(kNoConfig));
  update_log.trace("Обновляем состояние, определяя номер текущей версии из конфигурации");
  state.current_version = std::move((*app)->version);
  update_log.trace("Обновляем состояние, сбрасывая для всех обновлений признак \"Напомнить позже\"");
  // Every release's flag becomes the kFalse text whatever it held, so any reminder put off earlier
  // is cleared on each init.
  for (auto& release : state.releases) release.remind_later = std::string(backend::update::kFalse);
  update_log.trace("Пытаемся сохранить измененное состояние");
  if (auto saved = co_await backend::update::save_state(backend, state); !saved) {
    co_return backend::response::reply(std::move(saved.error()));
  }
  std::string body;
  // The response is kMode written raw between quotes, so kMode must hold no character that needs
  // JSON escaping.
  backend::response::write_ok_object(body, std::nullopt, "\"" + std::string(kMode) + "\"");
  co_return body;
}

boost::asio::awaitable<std::string> set_time(backend::Backend backend, std::string_view body) {
  auto seconds = read_set_time(body);
  if (!seconds) {
    if (log().should_log(spdlog::level::debug)) log().debug("setTime: {}", describe(seconds.error()));
    // The reader's explanation reaches only the debug log; the client sees code 2 and
    // kSetTimeUnreadable.
    co_return common::write_error_envelope(2, kSetTimeUnreadable);
  }
  // The seconds go to the register as read.
  co_return outcome(co_await backend.kkt.set_date_time(*seconds));
}

// A serial port name that can stand for no serial device is refused before anything is written;
// an absent device (an unplugged adapter) is no reason to refuse.
std::optional<std::string> refused_port(const std::optional<std::string>& name) {
  // A name is refused only when resolve_serial_port fails with invalid_input. A missing name, a
  // name that resolves, or any other failure, such as a missing device, lets the command go on.
  if (!name) return std::nullopt;
  auto resolved = platform::resolve_serial_port(*name);
  if (resolved || resolved.error().kind != platform::IoErrorKind::invalid_input) return std::nullopt;
  return platform::not_a_serial_port(*name).message;
}

boost::asio::awaitable<std::string> set_connection_info(backend::Backend backend, std::string_view body) {
  auto info = read_connection_info(body);
  // An unreadable body also goes through write_connection_info_reply, so every answer of this
  // command, errors included, takes that writer's shape.
  if (!info) co_return common::write_connection_info_reply(std::unexpected(unreadable(info.error())));
  validation::Messages refusals;
  // Both names are checked before anything is written, and every refusal is kept, so a body with
  // two bad names reports both in one validation error.
  for (const auto* name : {&info->wiredSerialConnectionName, &info->bluetoothSerialConnectionName}) {
    if (auto refusal = refused_port(*name)) refusals.push_back(std::move(*refusal));
  }
  if (auto refused = validation::to_validation_error(std::move(refusals))) {
    co_return common::write_connection_info_reply(std::unexpected(kkt_device::DeviceError(std::move(*refused))));
  }
  // Reached only when no name was refused. The reply carries the info the backend returns, not the
  // body as sent.
  auto changed = co_await backend.kkt.set_connection_info(std::move(*info));
  if (!changed) co_return common::write_connection_info_reply(std::unexpected(std::move(changed.error())));
  co_return common::write_connection_info_reply(std::optional(std::move(*changed)));
}

enum class AddressParameter : std::uint8_t { Ofd, Ism, MarkingKeys };

boost::asio::awaitable<std::string> write_address(backend::Backend backend, std::string_view body,
                                                  AddressParameter parameter) {
  auto address = common::parse_ofd_address(body);
  // A parse failure is already a backend error, so it is answered as is, without going through
  // unreadable.
  if (!address) co_return backend::response::reply(std::move(address.error()));
  // The port goes to the register as read, without a range check.
  switch (parameter) {
    case AddressParameter::Ofd: co_return outcome(co_await backend.kkt.write_ofd_address(std::move(*address)));
    case AddressParameter::Ism: co_return outcome(co_await backend.kkt.write_ism_address(std::move(*address)));
    case AddressParameter::MarkingKeys:
      co_return outcome(co_await backend.kkt.write_marking_keys_address(std::move(*address)));
  }
  // Reached only with a parameter outside the three named values; it answers plain success.
  co_return outcome({});
}

boost::asio::awaitable<std::string> write_kkt_media(backend::Backend backend, std::string_view body) {
  auto media = read_media(body);
  // A reader failure goes through unreadable: the details go to the debug log and the client gets
  // kUnreadable.
  if (!media) co_return backend::response::reply(unreadable(media.error()));
  co_return outcome(co_await backend.kkt.write_kkt_media(*media));
}

boost::asio::awaitable<std::string> write_wifi(backend::Backend backend, std::string_view body) {
  auto parameters = read_wifi_access_point(body);
  if (!parameters) co_return backend::response::reply(unreadable(parameters.error()));
  co_return outcome(co_await backend.kkt.write_wifi_access_point_parameters(std::move(*parameters)));
}

// The error form of an operator server that could not be reached: code 3000 with the failure.
std::string ofd_unreachable(std::string failure) {
  // The failure text is logged at warn level, and it is also returned as the error's detail next
  // to code 3000 and kOfdUnreachable.
  log().warn("{}", failure);
  std::string body;
  backend::response::write_error_object(body, backend::ErrorReply{3000, std::string(kOfdUnreachable), std::move(failure)});
  return body;
}

boost::asio::awaitable<std::string> ofd_check_connection(backend::Backend backend, std::string_view body) {
  auto address = common::parse_ofd_address(body);
  if (!address) co_return backend::response::reply(std::move(address.error()));
  // Both fields are optional once parsed. A body missing either one answers kNoOfdAddress before
  // the register is asked anything.
  if (!address->address || !address->port) {
    co_return backend::response::reply(backend::Error::request_json(kNoOfdAddress));
  }
  // A port beyond 16 bits would reach another port once cut to the client's width.
  if (*address->port > std::numeric_limits<std::uint16_t>::max()) {
    // For example, port 70000 answers kUnreadable; cut to 16 bits it would have become 70000 -
    // 65536 = 4464.
    if (log().should_log(spdlog::level::debug)) log().debug("ofdCheckConnection: port {} is beyond 65535", *address->port);
    co_return backend::response::reply(backend::Error::request_json(kUnreadable));
  }
  // The drive number is read before any network traffic. If the register cannot give it, its error
  // is answered and no connection is tried.
  auto number = co_await backend.kkt.fs_get_number();
  if (!number) co_return backend::response::reply(std::move(number.error()));

  // Only the first failure's text is kept, since a failed connect skips check_connection.
  std::optional<std::string> failure;
  {
    // The port is cast only after the range check above, so the cast keeps its value.
    ofd_client::OfdClient client(std::move(*address->address), static_cast<std::uint16_t>(*address->port),
                                 ofd_client::ClientOptions{std::chrono::seconds(30), std::chrono::seconds(30),
                                                           std::chrono::seconds(300)});
    if (auto connected = co_await client.connect(); !connected) {
      failure = connected.error().text();
    } else if (auto checked = co_await client.check_connection(std::move(*number)); !checked) {
      failure = checked.error().text();
    }
    // The client disconnects as it ends, after a failed connect as well, before the answer.
  }
  // A failed connect and a failed check both answer the same code 3000 form; only the detail text
  // differs.
  if (failure) co_return ofd_unreachable(std::move(*failure));
  // Success answers with response true.
  co_return backend::response::reply_json_typed(backend::response::Ok<bool>{std::nullopt, true});
}

// Each Command has a case. The body is moved into the post_commands handlers and handed as a view
// to the handlers in this file, which finish with it before run returns.
boost::asio::awaitable<std::string> run(Command command, backend::Backend backend, std::string body) {
  switch (command) {
    case Command::Init: co_return co_await init(std::move(backend));
    case Command::Print: co_return co_await post_commands::print(std::move(backend), std::move(body));
    case Command::SetTime: co_return co_await set_time(std::move(backend), body);
    case Command::FsReset:
    // Both names run the same reset.
    case Command::ResetFiscalStorage: co_return co_await reset_fiscal_storage(std::move(backend));
    case Command::PrintSlip: co_return co_await post_commands::print_slip(std::move(backend), std::move(body));
    case Command::PrintText: co_return co_await post_commands::print_text(std::move(backend), std::move(body));
    case Command::UpdateFirmware: co_return co_await update_firmware(std::move(backend));
    case Command::OpenCashDrawer: co_return outcome(co_await backend.kkt.open_cash_drawer());
    case Command::ReportFdBuild:
      co_return co_await post_commands::build_archive_report(std::move(backend), std::move(body));
    case Command::SetConnectionInfo: co_return co_await set_connection_info(std::move(backend), body);
    case Command::OfdCheckConnection: co_return co_await ofd_check_connection(std::move(backend), body);
    case Command::ConfigWriteKktMedia: co_return co_await write_kkt_media(std::move(backend), body);
    case Command::ReportMarkingBuild:
      co_return co_await post_commands::build_marking_report(std::move(backend), std::move(body));
    case Command::PrintArchiveDocument:
      co_return co_await post_commands::print_archive_document(std::move(backend), std::move(body));
    case Command::ConfigWriteOfdAddress:
      co_return co_await write_address(std::move(backend), body, AddressParameter::Ofd);
    case Command::ConfigWriteIsmAddress:
      co_return co_await write_address(std::move(backend), body, AddressParameter::Ism);
    case Command::DeleteLastFiscalReport: co_return outcome(co_await backend.kkt.delete_last_fiscal_report());
    case Command::ActivateSecondaryFirmware: co_return co_await activate_secondary_firmware(std::move(backend));
    case Command::ConfigWriteBluetoothPassword:
      // The body itself, already repaired to UTF-8, is the password; it is not read as JSON.
      co_return outcome(co_await backend.kkt.write_bluetooth_password(std::move(body)));
    case Command::ConfigWriteMarkingKeysAddress:
      co_return co_await write_address(std::move(backend), body, AddressParameter::MarkingKeys);
    case Command::ConfigWriteWiFiAccessPointParameters: co_return co_await write_wifi(std::move(backend), body);
    case Command::UpdateLastFiscalReportFromFiscalStorage:
      co_return outcome(co_await backend.kkt.update_last_fiscal_report_from_fiscal_storage());
  }
  // Reached only with a value outside the enum; it answers plain success.
  co_return plain_success();
}

}  // namespace detail_post

boost::asio::awaitable<http_server::Reply> post_kkt(std::string command, std::string body, backend::Backend backend) {
  using namespace detail_post;
  // The repair runs before matching and logging, so handlers and log lines all see the repaired
  // text. The original body is then cleared, and only the repaired text is carried on.
  std::string text = util::repair_utf8(body);
  body = {};
  const auto found = match(command);
  // The level is checked once, before the command runs, so both lines of one request are written
  // or neither is, even if the level changes in the meantime.
  const bool debug = util::log::enabled(kLogTarget, util::log::Level::debug);
  // An unknown command is never hidden: with debug on, its whole body is logged before the 404.
  const bool hidden = found && is_private(*found);
  if (debug) {
    if (hidden) log().debug("POST /Kkt/{} ({} bytes)", command, text.size());
    else log().debug("POST /Kkt/{} {}", command, text);
  }
  if (!found) co_return common::not_found_reply();
  auto reply = co_await run(*found, std::move(backend), std::move(text));
  if (debug) {
    // A hidden command's reply is logged by size only, like its body.
    if (hidden) log().debug("POST /Kkt/{} -> ({} bytes)", command, reply.size());
    else log().debug("POST /Kkt/{} -> {}", command, reply);
  }
  // Every matched command, failures included, leaves here as HTTP 200 with the envelope as its
  // body.
  co_return common::reply(std::move(reply));
}

}  // namespace rest_api::kkt_routes
