/*
 * Updates the fiscal drive's marking keys. run_key_update skips autonomous registers and resolves
 * the key server from, in turn, the drive's answer, the register's address record or the
 * configured default. It decides whether an update is due from the drive's status byte, or, when
 * the drive gives none, from a stored update stamp aged by the register clock. The exchange loop
 * passes each key request from the drive to the server and each answer back, until the drive
 * reports completion or has nothing left to request. A successful exchange ends by writing the
 * drive number and clock time as the new stamp. Failures inside the exchange are returned as text
 * in the result, not raised as errors.
 */
#include "backend/marking/keys.hpp"

#include <span>
#include <utility>

#include "kkt_config/records.hpp"
#include "kkt_device/archive.hpp"
#include "kkt_device/fs_state.hpp"
#include "kkt_device/info.hpp"
#include "kkt_device/parameters.hpp"
#include "ofd_client/client.hpp"
#include "util/log.hpp"

namespace backend::marking::keys {

namespace detail_keys {

// Selectors for read_keys_info: 0x01 reads the server address and 0x00 reads the status byte.
constexpr std::uint8_t kAddressSelector = 0x01;
constexpr std::uint8_t kStatusSelector = 0x00;
// The format version the key server is told (FFD 1.2).
constexpr std::uint8_t kKeysFfdVersion = 4;

// Converts a device result into a backend Result by wrapping the device error in Error. A void
// success becomes an empty success.
template <class T>
Result<T> lifted(kkt_device::Result<T>&& result) {
  if (!result) return std::unexpected(Error(std::move(result.error())));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

ofd_client::ClientOptions client_options(const KeysOptions& options) {
  // The three time-outs are passed in the order connect, write, read.
  return {options.connect_timeout, options.write_timeout, options.read_timeout};
}

// The register's clock as seconds read as UTC.
boost::asio::awaitable<Result<std::uint32_t>> clock_now(const kkt_device::Device& device) {
  // The register's date and time text is turned into seconds by clock_seconds.
  auto text = co_await kkt_device::get_date_time(device);
  if (!text) co_return std::unexpected(Error(std::move(text.error())));
  co_return clock_seconds(*text);
}

}  // namespace detail_keys

// Maps the drive's rejection status to a message. Status 6, and any value above 7, falls to the
// generic text with the number appended; for example, status 6 ends in "6.".
std::string rejection_text(std::uint8_t status) {
  switch (status) {
    case 1:
      return "Неверный фискальный признак.";
    case 2:
      return "Неверный формат ответа.";
    case 3:
      return "Неверный номер запроса в ответе.";
    case 4:
      return "Неверный номер ФН.";
    case 5:
      return "Неверный CRC блока данных.";
    case 7:
      return "Неверная длина ответа.";
    default:
      return "Ошибка при записи ключей в ФН: " + std::to_string(status) + ".";
  }
}

boost::asio::awaitable<Result<std::optional<std::vector<std::uint8_t>>>> read_marking_keys_server_uri(
    const kkt_device::Device& device) {
  co_return detail_keys::lifted(co_await kkt_device::marking::read_keys_info(device, detail_keys::kAddressSelector));
}

boost::asio::awaitable<Result<std::optional<std::uint8_t>>> read_marking_keys_status(const kkt_device::Device& device) {
  auto answer = co_await kkt_device::marking::read_keys_info(device, detail_keys::kStatusSelector);
  if (!answer) co_return std::unexpected(Error(std::move(answer.error())));
  // A missing or empty answer means the drive gives no status. run_key_update then computes one.
  // Otherwise the first byte is the status.
  if (!*answer || (*answer)->empty()) co_return std::nullopt;
  co_return (*answer)->front();
}

boost::asio::awaitable<Result<std::vector<std::uint8_t>>> get_marking_keys_request(const kkt_device::Device& device) {
  co_return detail_keys::lifted(co_await kkt_device::marking::get_keys_request(device));
}

boost::asio::awaitable<Result<KeysAnswerOutcome>> put_marking_keys_answer(const kkt_device::Device& device,
                                                                         std::vector<std::uint8_t> answer) {
  co_return detail_keys::lifted(co_await kkt_device::marking::put_keys_answer(device, std::move(answer)));
}

boost::asio::awaitable<Result<std::optional<KeysServer>>> resolve_keys_server_uri(const kkt_device::Device& device,
                                                                                 const KeysOptions& options) {
  auto drive = co_await read_marking_keys_server_uri(device);
  if (!drive) co_return std::unexpected(std::move(drive.error()));
  std::optional<std::span<const std::uint8_t>> drive_answer;
  if (*drive) drive_answer = std::span<const std::uint8_t>(**drive);
  // The drive's address is used only when it is non-empty and at most kLongestDriveAddress bytes
  // long.
  const bool drive_gives = drive_answer && !drive_answer->empty() && drive_answer->size() <= kLongestDriveAddress;

  std::optional<std::string> record_host;
  std::optional<std::uint32_t> record_port;
  // The register's address record is read only when the drive's answer is unusable, which saves a
  // command otherwise.
  if (!drive_gives) {
    auto record = co_await kkt_device::read_marking_keys_address(device);
    if (!record) co_return std::unexpected(Error(std::move(record.error())));
    if (*record) {
      record_host = (*record)->address;
      record_port = (*record)->port;
    }
  }
  // A rejected drive answer is passed as nullopt, so it cannot win over the record or the
  // configured defaults.
  co_return resolve_keys_server_uri(drive_gives ? drive_answer : std::nullopt, record_host, record_port,
                                    options.default_host, options.default_port);
}

boost::asio::awaitable<Result<std::uint8_t>> compute_keys_status(const kkt_device::Device& device) {
  auto fs_number = co_await kkt_device::fs_get_number(device);
  if (!fs_number) co_return std::unexpected(Error(std::move(fs_number.error())));
  auto bytes = co_await kkt_device::marking::read_keys_update_stamp(device);
  if (!bytes) co_return std::unexpected(Error(std::move(bytes.error())));
  std::optional<KeysUpdateStamp> stamp;
  // A stamp is parsed only when the drive returned bytes. Without them the stamp stays absent.
  if (*bytes) stamp = parse_keys_update_stamp(**bytes);
  // The clock is read only when the stamp's age decides.
  if (!stamp || stamp->fs_number != *fs_number || !stamp->updated_at) {
    // With no stamp, a stamp for another drive number, or no update time, the age cannot matter,
    // so 0 is passed instead of the clock.
    co_return compute_keys_status(stamp, *fs_number, 0);
  }
  auto now = co_await detail_keys::clock_now(device);
  if (!now) co_return std::unexpected(std::move(now.error()));
  co_return compute_keys_status(stamp, *fs_number, *now);
}

boost::asio::awaitable<Result<std::uint32_t>> run_keys_exchange(kkt_device::Device device, KeysServer server,
                                                                KeysOptions options) {
  // The drive number is read once and goes into every message of the exchange.
  auto fs_number = co_await kkt_device::fs_get_number(device);
  if (!fs_number) co_return std::unexpected(Error(std::move(fs_number.error())));

  std::uint32_t count = 0;
  for (;;) {
    // A client per cycle; dropping it at the end of the cycle disconnects.
    ofd_client::OfdClient client(server.host, server.port, detail_keys::client_options(options));
    if (auto connected = co_await client.connect(); !connected) {
      co_return std::unexpected(
          Error::business2("Ошибка при подключении к серверу обновления ключей: " + connected.error().text()));
    }
    auto request = co_await get_marking_keys_request(device);
    if (!request) co_return std::unexpected(std::move(request.error()));
    // An empty request means nothing is left to exchange. The answers counted so far are returned,
    // which may be 0.
    if (request->empty()) co_return count;

    // Each message carries the drive number, format version 4 and the drive's request bytes.
    ofd_client::OfdMessage message{*fs_number, detail_keys::kKeysFfdVersion, std::move(*request), std::nullopt};
    auto reply = co_await client.exchange_keys(std::move(message));
    if (!reply) {
      co_return std::unexpected(Error::business2("Ошибка при получении ключа проверки: " + reply.error().text()));
    }
    auto outcome = co_await put_marking_keys_answer(device, std::move(reply->body));
    if (!outcome) co_return std::unexpected(std::move(outcome.error()));
    // The count includes the answer just written. For example, a More followed by a Done returns
    // 2, while a rejection returns an error and no count.
    ++count;
    switch (outcome->kind) {
      case KeysAnswerOutcome::Kind::Done:
        co_return count;
      case KeysAnswerOutcome::Kind::More:
        break;
      case KeysAnswerOutcome::Kind::Rejected:
        co_return std::unexpected(Error::business2(rejection_text(outcome->status)));
    }
  }
}

boost::asio::awaitable<Result<KeysUpdateResult>> run_key_update(kkt_device::Device device, KeysOptions options) {
  auto& log = util::log::get(kLogTarget);

  auto autonomous = co_await kkt_device::is_autonomous_mode(device);
  if (!autonomous) co_return std::unexpected(Error(std::move(autonomous.error())));
  // Autonomous registers are not updated: status 0 and no message, without contacting any server.
  if (*autonomous) co_return KeysUpdateResult{0, {}};

  auto server = co_await resolve_keys_server_uri(device, options);
  if (!server) co_return std::unexpected(std::move(server.error()));
  if (!*server) {
    log.warn("{}.", kAddressUnknown);
    // Without any server address, the call warns and returns the unknown-address text instead of
    // failing.
    co_return KeysUpdateResult{0, std::string(kAddressUnknown)};
  }

  auto drive_status = co_await read_marking_keys_status(device);
  if (!drive_status) co_return std::unexpected(std::move(drive_status.error()));
  std::uint8_t status = 0;
  if (*drive_status) {
    status = **drive_status;
  } else {
    auto computed = co_await compute_keys_status(device);
    if (!computed) co_return std::unexpected(std::move(computed.error()));
    status = *computed;
  }
  if (status == 0) co_return KeysUpdateResult{0, std::string(kUpdateNotNeeded)};
  // Only statuses 1 and 2 start an exchange. Status 0 and any unknown value both report that no
  // update is needed, and an unknown value is also logged as a warning.
  if (status != 1 && status != 2) {
    log.warn("Неизвестный статус обновления ключей ФН: {}", static_cast<unsigned>(status));
    co_return KeysUpdateResult{0, std::string(kUpdateNotNeeded)};
  }

  auto count = co_await run_keys_exchange(device, std::move(**server), options);
  // A failed exchange does not fail the call: the status that was due is returned together with
  // the error text.
  if (!count) co_return KeysUpdateResult{status, count.error().text()};
  log.debug("updated marking keys: {}", *count);

  auto fs_number = co_await kkt_device::fs_get_number(device);
  if (!fs_number) co_return std::unexpected(Error(std::move(fs_number.error())));
  // The stamp records the drive number and the register clock, so a later compute_keys_status sees
  // a fresh stamp for this drive.
  auto now = co_await detail_keys::clock_now(device);
  if (!now) co_return std::unexpected(std::move(now.error()));
  auto written = co_await kkt_device::marking::write_keys_update_stamp(device, std::move(*fs_number), *now);
  if (!written) co_return std::unexpected(Error(std::move(written.error())));
  co_return KeysUpdateResult{0, std::string(kUpdateDone)};
}

KeysOptions keys_options(const Backend& backend) {
  KeysOptions options;
  // Without a config, or without a marking section or keys server in it, the default options stay.
  if (!backend.config) return options;
  auto section = backend.config->read_section<kkt_config::MarkingConfig>(kkt_config::kMarkingSection);
  if (!section || !*section || !(*section)->keys_server) return options;
  auto address = kkt_config::parse_host_and_port(*(*section)->keys_server);
  if (!address) return options;  // the section's reader refuses it already
  options.default_host = std::move(address->host);
  // An address given without a port gets kDefaultKeysPort.
  options.default_port = address->port.value_or(kDefaultKeysPort);
  return options;
}

boost::asio::awaitable<Result<KeysUpdateResult>> update_keys(Backend backend, KeysOptions options) {
  // The device is taken from the backend's register when the update runs.
  co_return co_await run_key_update(backend.kkt.device(), std::move(options));
}

}  // namespace backend::marking::keys
