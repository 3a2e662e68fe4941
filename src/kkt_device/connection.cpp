/*
 * Links the stored connection settings to the device. A serial session starts from the kkt config
 * section only for wired media with a port name. get_connection_info reports the section plus a
 * status from a clock read under the device lock. set_connection_info validates and stores a new
 * section, rebuilds the session through init_session, and then reports through
 * get_connection_info, so the reply shows what was stored. The JSON schema and the enum reader and
 * writer map KktConnectionInfo and ConnectionMedia to and from JSON; the enum is read as a string
 * or a one-key object with a null value.
 */
#include "kkt_device/connection.hpp"

#include <utility>

#include "kkt_config/records.hpp"
#include "kkt_session/session.hpp"
#include "util/log.hpp"
#include "validation/validation_error.hpp"

namespace kkt_device {
namespace {

namespace json_read = docs_parser::json_read;
using kkt_config::ConnectionMedia;

spdlog::logger& log() { return util::log::get("kkt_device"); }

// The field order here is the key order of the written JSON.
struct KktConnectionInfoSchema {
  using Record = KktConnectionInfo;
  static constexpr std::string_view name = "KktConnectionInfo";
  static constexpr auto fields = std::tuple{
      json_read::field<&KktConnectionInfo::wiredSerialConnectionName>("wiredSerialConnectionName"),
      json_read::field<&KktConnectionInfo::bluetoothSerialConnectionName>("bluetoothSerialConnectionName"),
      json_read::field<&KktConnectionInfo::wifiTcpConnectionAddress>("wifiTcpConnectionAddress"),
      json_read::field<&KktConnectionInfo::currentMedia>("currentMedia"),
      json_read::field<&KktConnectionInfo::connectionStatus>("connectionStatus"),
      json_read::field<&KktConnectionInfo::radioDevices>("radioDevices"),
  };
};

// The section as a report, connection status not yet known.
KktConnectionInfo report_of(const kkt_config::Config& section) {
  KktConnectionInfo info;
  info.wiredSerialConnectionName = section.wiredSerialName;
  info.bluetoothSerialConnectionName = section.bluetoothSerialName;
  info.wifiTcpConnectionAddress = section.wifiAddress;
  info.currentMedia = section.media;
  return info;
}

// The messages of the settings a change must carry, in the order they are checked.
validation::Messages check_settings(const KktConnectionInfo& info) {
  // The media and the wired port name are required for every media. The Bluetooth name is required
  // only for BLUETOOTH and the address only for WIFI, so a WIFI change without an address gives
  // one message after any earlier ones.
  validation::Messages messages;
  validation::require(messages, "currentMedia", info.currentMedia);
  validation::require(messages, "wiredSerialConnectionName", info.wiredSerialConnectionName);
  if (info.currentMedia == ConnectionMedia::BLUETOOTH) {
    validation::require(messages, "bluetoothSerialConnectionName", info.bluetoothSerialConnectionName);
  }
  if (info.currentMedia == ConnectionMedia::WIFI) {
    validation::require(messages, "wifiTcpConnectionAddress", info.wifiTcpConnectionAddress);
  }
  return messages;
}

}  // namespace

// WIRE breaks out to the shared return, so any value outside the three cases also maps to WIRE.
kkt_commands::kkt::ConnectionMedia to_command_media(ConnectionMedia media) {
  switch (media) {
    case ConnectionMedia::BLUETOOTH:
      return kkt_commands::kkt::ConnectionMedia::BLUETOOTH;
    case ConnectionMedia::WIFI:
      return kkt_commands::kkt::ConnectionMedia::WIFI;
    case ConnectionMedia::WIRE:
      break;
  }
  return kkt_commands::kkt::ConnectionMedia::WIRE;
}

// As above, WIRE and any unlisted value end at the common WIRE return.
ConnectionMedia to_config_media(kkt_commands::kkt::ConnectionMedia media) {
  switch (media) {
    case kkt_commands::kkt::ConnectionMedia::BLUETOOTH:
      return ConnectionMedia::BLUETOOTH;
    case kkt_commands::kkt::ConnectionMedia::WIFI:
      return ConnectionMedia::WIFI;
    case kkt_commands::kkt::ConnectionMedia::WIRE:
      break;
  }
  return ConnectionMedia::WIRE;
}

void KktConnectionInfo::serialize(std::string& out) const {
  docs_parser::json_write::write_record<KktConnectionInfoSchema>(out, *this);
}

docs_parser::Result<KktConnectionInfo> KktConnectionInfo::deserialize(const docs_parser::JsonValue& value) {
  return json_read::read_record<KktConnectionInfoSchema>(value);
}

// The port name is returned only when the section reads, exists, selects WIRE and names a port.
// Each other case logs at info level and gives nothing.
std::optional<std::string> init_connection(const kkt_config::ConfigStore& config) {
  auto section = config.read_section<kkt_config::Config>(kkt_config::kKktSection);
  if (!section) {
    log().info("init kkt connection error: {}", section.error());
    return std::nullopt;
  }
  if (!*section) {
    log().info("init kkt connection error: no config");
    return std::nullopt;
  }
  const auto& kkt = **section;
  if (kkt.media != ConnectionMedia::WIRE) {
    log().info("unsupported connection media");
    return std::nullopt;
  }
  if (!kkt.wiredSerialName) {
    log().info("wiredSerialName is not set");
    return std::nullopt;
  }
  return kkt.wiredSerialName;
}

boost::asio::awaitable<void> init_session(const Device& device) {
  std::optional<kkt_session::Session> session;
  // replace_session is still called with an empty optional when there is no usable port.
  if (auto port = init_connection(*device.config())) session.emplace(kkt_session::Session::new_serial(std::move(*port)));
  co_await device.replace_session(std::move(session));
}

boost::asio::awaitable<Result<KktConnectionInfo>> get_connection_info(const Device& device) {
  // A failed section read is reported as no_connection. A missing section gives an empty report
  // that has no connection status at all.
  auto section = device.config()->read_section<kkt_config::Config>(kkt_config::kKktSection);
  if (!section) {
    log().debug("get kkt config error: {}", section.error());
    co_return std::unexpected(DeviceError::no_connection());
  }
  if (!*section) {
    log().debug("get connection info: no config");
    co_return KktConnectionInfo{};
  }
  auto info = report_of(**section);

  // One held lock covers both the session check and the probe, and run_locked runs the probe under
  // that same lock.
  auto held = co_await device.lock();
  if (!held.session()) {
    log().debug("get_connection_info(): there is no session");
    info.connectionStatus = false;
    co_return info;
  }
  // The probe's own failure only means "no connection"; failing to open the port is an error.
  auto answered = co_await Device::run_locked(held, [](kkt_session::OpenSession& open) -> Result<bool> {
    if (auto clock = kkt_commands::kkt::get_date_time(open); !clock) {
      log().debug("get_connection_info(): there is no connection (no ping)");
      return false;
    }
    return true;
  });
  // An error from run_locked itself is returned as the error, while a failed clock read only gives
  // a false status.
  if (!answered) co_return std::unexpected(std::move(answered.error()));
  info.connectionStatus = *answered;
  co_return info;
}

boost::asio::awaitable<Result<KktConnectionInfo>> set_connection_info(const Device& device, KktConnectionInfo info) {
  // Validation comes before any write, so refused settings leave the stored section and the
  // session untouched.
  if (auto refused = validation::to_validation_error(check_settings(info))) {
    co_return std::unexpected(DeviceError(std::move(*refused)));
  }
  const kkt_config::Config section{
      .wiredSerialName = std::move(info.wiredSerialConnectionName),
      .bluetoothSerialName = std::move(info.bluetoothSerialConnectionName),
      .wifiAddress = std::move(info.wifiTcpConnectionAddress),
      .media = info.currentMedia,
  };
  // A failed write is reported as no_connection, and the session is not rebuilt.
  if (auto stored = device.config()->write_section(kkt_config::kKktSection, section); !stored) {
    log().debug("set kkt config error: {}", stored.error());
    co_return std::unexpected(DeviceError::no_connection());
  }
  // The order matters: the session is rebuilt only after the section is stored, and the report
  // reads the section back, so it shows the stored settings and the status of the new session.
  co_await init_session(device);
  co_return co_await get_connection_info(device);
}

}  // namespace kkt_device

namespace docs_parser::json_read {

// Both "WIFI" and {"WIFI": null} are accepted. Any other shape is an invalid type, and an unknown
// name is an invalid value.
Status ValueReader<kkt_config::ConnectionMedia>::read(const JsonValue& value, kkt_config::ConnectionMedia& out) {
  const std::string* name = nullptr;
  if (value.is_string()) {
    name = value.get_ptr<const std::string*>();
  } else if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) {
    name = &value.begin().key();
  } else {
    return std::unexpected(ReadError::invalid_type(value, "enum ConnectionMedia"));
  }
  auto media = kkt_config::connection_media_from_name(*name);
  if (!media) return std::unexpected(ReadError::invalid_value(value, "one of `WIRE`, `BLUETOOTH`, `WIFI`"));
  out = *media;
  return {};
}

}  // namespace docs_parser::json_read

namespace docs_parser::json_write {

// Media are always written in the plain string form, never as the one-key object form the reader
// also accepts.
void ValueWriter<kkt_config::ConnectionMedia>::write(std::string& out, kkt_config::ConnectionMedia media) {
  write_string(out, kkt_config::name(media));
}

}  // namespace docs_parser::json_write
