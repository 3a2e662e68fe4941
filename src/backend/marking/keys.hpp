#pragma once
// The update of the fiscal drive's marking-code verification keys: asks the drive whether an
// update is due, finds the key server, carries the drive's requests to the server and its answers
// back, one connection per cycle, and stamps the register with the drive and the time of the
// update. Every register step is its own device operation; the device lock is never held while
// the key server is contacted. Nothing is kept between calls but the stamp.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "backend/backend.hpp"
#include "backend/error.hpp"
#include "backend/fiscal/steps.hpp"
#include "backend/marking/keys_values.hpp"
#include "kkt_device/device.hpp"
#include "kkt_device/marking.hpp"

namespace backend::marking::keys {

inline constexpr std::string_view kLogTarget = "backend::marking::keys";

// The key server used when neither the drive nor the register names one and the configuration's
// "[marking] keys_server" names none either (a placeholder host: a site sets its own).
inline constexpr std::string_view kDefaultKeysHost = "keys.marking.example";
inline constexpr std::uint16_t kDefaultKeysPort = 26101;

inline constexpr std::string_view kAddressUnknown = "Адрес сервера обновления ключей не известен";
inline constexpr std::string_view kUpdateNotNeeded = "Обновление ключей проверки кодов маркировки не требуется";
inline constexpr std::string_view kUpdateDone = "Обновление ключей проверки кодов маркировки выполнено успешно";

// The outcome of an update that did not fail: `flag` is 0 but when the exchange with the key
// server failed (then it is the status that made the update due); `message` is empty only for a
// register in autonomous mode.
using KeysUpdateResult = backend::marking::KeyUpdateResult;
// The drive's verdict on one key server answer.
using KeysAnswerOutcome = kkt_device::marking::KeysAnswerOutcome;

struct KeysOptions {
  std::string default_host{kDefaultKeysHost};
  std::uint16_t default_port = kDefaultKeysPort;
  std::chrono::milliseconds connect_timeout = std::chrono::seconds(30);
  std::chrono::milliseconds write_timeout = std::chrono::seconds(30);
  std::chrono::milliseconds read_timeout = std::chrono::seconds(30);
};

// The options of an update on the service's register: the default key server is the one that
// "[marking] keys_server" of the configuration names (its port 26101 when it gives none), or the
// built-in one when the key is absent or the section unreadable (logged by the configuration).
KeysOptions keys_options(const Backend& backend);

// The text of the drive's refusal of a key server answer with status `status`.
std::string rejection_text(std::uint8_t status);

// run_key_update on the service's register device.
boost::asio::awaitable<Result<KeysUpdateResult>> update_keys(Backend backend, KeysOptions options = {});

// The whole update on `device`. Failures before the exchange are errors; a failed exchange is a
// result with the status in `flag` and the failure's text; failures after it (the stamp) are errors.
boost::asio::awaitable<Result<KeysUpdateResult>> run_key_update(kkt_device::Device device, KeysOptions options = {});

// The register steps of the update, each one device operation.
// The drive's answer about the key server's address (0xD7 with 1), as it gave it; nothing when it
// has none to give.
boost::asio::awaitable<Result<std::optional<std::vector<std::uint8_t>>>> read_marking_keys_server_uri(
    const kkt_device::Device& device);
// The drive's key-update status (0xD7 with 0); nothing when it gives none.
boost::asio::awaitable<Result<std::optional<std::uint8_t>>> read_marking_keys_status(const kkt_device::Device& device);
// 0xD0: the next request for the key server; empty when the drive has none.
boost::asio::awaitable<Result<std::vector<std::uint8_t>>> get_marking_keys_request(const kkt_device::Device& device);
// 0xD1 with the key server's answer body.
boost::asio::awaitable<Result<KeysAnswerOutcome>> put_marking_keys_answer(const kkt_device::Device& device,
                                                                         std::vector<std::uint8_t> answer);

// The key server from the drive, the register's 0xE120 record or the default; nothing when the
// address can't be used.
boost::asio::awaitable<Result<std::optional<KeysServer>>> resolve_keys_server_uri(const kkt_device::Device& device,
                                                                                 const KeysOptions& options);
// The status from the stamp of parameter 0xE500, the drive's number and the register's clock.
boost::asio::awaitable<Result<std::uint8_t>> compute_keys_status(const kkt_device::Device& device);

// The cycles with the key server: the count of answers the drive took, or the failure (its texts
// as BusinessError2, register failures as KktError).
boost::asio::awaitable<Result<std::uint32_t>> run_keys_exchange(kkt_device::Device device, KeysServer server,
                                                                KeysOptions options);

}  // namespace backend::marking::keys
