/*
 * Exposes the register's own configuration parameters as coroutines, each running one command body
 * inside device.run and turning the command's expected result into a Result, mostly through lift.
 * The three address parameters share read_address and write_address, which differ only in the
 * command function pointer passed in. The PIN write validates its input before device.run is
 * reached. The rest supplies JSON for the two record types: writers emit an object with keys in a
 * fixed order, and readers go through a field schema and read_record.
 */
#include "kkt_device/parameters.hpp"

#include "kkt_device/connection.hpp"

#include <algorithm>
#include <utility>

#include "kkt_commands/kkt/register.hpp"

namespace kkt_device {

namespace {

namespace configs = kkt_commands::kkt::configs;

using ReadAddress = std::expected<std::optional<OfdAddress>, kkt_commands::KktCommandError> (*)(
    kkt_session::OpenSession&);
using WriteAddress = std::expected<void, kkt_commands::KktCommandError> (*)(kkt_session::OpenSession&,
                                                                            const OfdAddress&);

// The closure captures only a function pointer, so it can be handed to device.run by value with
// nothing borrowed from this frame.
boost::asio::awaitable<Result<std::optional<OfdAddress>>> read_address(const Device& device, ReadAddress read) {
  co_return co_await device.run(
      [read](kkt_session::OpenSession& session) -> Result<std::optional<OfdAddress>> { return lift(read(session)); });
}

// address is taken by value so that this coroutine frame owns it for as long as device.run is
// awaited.
boost::asio::awaitable<Result<void>> write_address(const Device& device, WriteAddress write, OfdAddress address) {
  // The body refers to this frame's copy: closures that own non-trivial members do not survive
  // being passed on by value between coroutines under g++ 12.
  co_return co_await device.run([write, &address](kkt_session::OpenSession& session) {
    // The reference stays valid because this frame stays suspended at the co_await until
    // device.run finishes.
    return lift(write(session, address));
  });
}

// Every PIN refusal is a ValidationError with count 1 that carries only the message, wrapped as a
// DeviceError.
Result<void> refuse_pin(std::string message) {
  return std::unexpected(DeviceError(validation::ValidationError{1, std::move(message)}));
}

}  // namespace

// Not a coroutine itself: it returns read_address's awaitable directly, so nothing runs until the
// caller awaits it, and the caller must keep device alive until then.
boost::asio::awaitable<Result<std::optional<OfdAddress>>> read_ofd_address(const Device& device) {
  return read_address(device, &configs::read_ofd_address);
}
boost::asio::awaitable<Result<void>> write_ofd_address(const Device& device, OfdAddress address) {
  // The by-value parameter is moved into write_address's own parameter, which that coroutine's
  // frame keeps.
  return write_address(device, &configs::write_ofd_address, std::move(address));
}
boost::asio::awaitable<Result<std::optional<OfdAddress>>> read_ism_address(const Device& device) {
  return read_address(device, &configs::read_ism_address);
}
boost::asio::awaitable<Result<void>> write_ism_address(const Device& device, OfdAddress address) {
  return write_address(device, &configs::write_ism_address, std::move(address));
}
boost::asio::awaitable<Result<std::optional<OfdAddress>>> read_marking_keys_address(const Device& device) {
  return read_address(device, &configs::read_marking_keys_address);
}
boost::asio::awaitable<Result<void>> write_marking_keys_address(const Device& device, OfdAddress address) {
  return write_address(device, &configs::write_marking_keys_address, std::move(address));
}

boost::asio::awaitable<Result<std::optional<std::string>>> read_bluetooth_password(const Device& device) {
  co_return co_await device.run([](kkt_session::OpenSession& session) -> Result<std::optional<std::string>> {
    return lift(configs::read_bluetooth_password(session));
  });
}

// The checks run in this order and only the first failure is reported, so an empty PIN gets its
// own message instead of the too-short one. Sizes count bytes, not characters: "Я" (2 bytes in
// UTF-8) fails as shorter than 4, while "Яя" (4 bytes) passes both length checks and fails the
// digit check.
Result<void> check_bluetooth_pin(std::string_view pin) {
  constexpr std::size_t kShortest = 4;
  constexpr std::size_t kLongest = 16;
  if (pin.empty()) return refuse_pin("PIN-код Bluetooth не может быть пустым");
  if (pin.size() < kShortest) return refuse_pin("Длина PIN-кода Bluetooth не может быть менее 4 цифр");
  if (pin.size() > kLongest) return refuse_pin("Длина PIN-кода Bluetooth не может быть более 16 цифр");
  // Only ASCII '0' to '9' pass, so a leading space or any non-ASCII byte is refused.
  if (!std::ranges::all_of(pin, [](char c) { return c >= '0' && c <= '9'; })) {
    return refuse_pin("PIN-код Bluetooth должен содержать только цифры");
  }
  return {};
}

boost::asio::awaitable<Result<void>> write_bluetooth_password(const Device& device, std::string pin) {
  // Validation comes before device.run, so a bad PIN yields the ValidationError even with no
  // connection, and no command is sent.
  if (auto checked = check_bluetooth_pin(pin); !checked) co_return checked;
  // pin is captured by reference to this frame's own copy, which lives while the coroutine waits
  // at the co_await.
  co_return co_await device.run([&pin](kkt_session::OpenSession& session) {
    return lift(configs::write_bluetooth_password(session, pin));
  });
}

boost::asio::awaitable<Result<std::optional<WiFiAccessPointParameters>>> read_wifi_access_point_parameters(
    const Device& device) {
  co_return co_await device.run(
      [](kkt_session::OpenSession& session) -> Result<std::optional<WiFiAccessPointParameters>> {
        return lift(configs::read_wifi_access_point_parameters(session));
      });
}

boost::asio::awaitable<Result<void>> write_wifi_access_point_parameters(const Device& device,
                                                                        WiFiAccessPointParameters parameters) {
  // Both optional fields are passed on as they are; which records reach the register depends on
  // which fields are present.
  co_return co_await device.run([&parameters](kkt_session::OpenSession& session) {
    return lift(configs::write_wifi_access_point_parameters(session, parameters.ssid, parameters.password));
  });
}

boost::asio::awaitable<Result<std::optional<kkt_config::ConnectionMedia>>> read_kkt_media(const Device& device) {
  co_return co_await device.run(
      [](kkt_session::OpenSession& session) -> Result<std::optional<kkt_config::ConnectionMedia>> {
        // Unwrapped by hand rather than with lift, because a present value must be converted to
        // the configuration's media type.
        auto media = configs::read_kkt_media(session);
        if (!media) return std::unexpected(DeviceError(std::move(media.error())));
        // A register that holds no media parameter gives an absent result, not an error.
        if (!*media) return std::nullopt;
        return to_config_media(**media);
      });
}

boost::asio::awaitable<Result<void>> write_kkt_media(const Device& device, kkt_config::ConnectionMedia media) {
  co_return co_await device.run([media](kkt_session::OpenSession& session) {
    // Media is set with its own command rather than a parameter write; to_command_media gives the
    // byte sent.
    return lift(kkt_commands::kkt::command_0x80(session, to_command_media(media)));
  });
}

}  // namespace kkt_device

namespace docs_parser::json_write {

// Each field goes under its key in this order, an absent one as null, for example
// {"address":null,"port":8080}; close finishes the object after the last key.
void ValueWriter<kkt_device::OfdAddress>::write(std::string& out, const kkt_device::OfdAddress& value) {
  ObjectWriter object(out);
  ValueWriter<std::optional<std::string>>::write(object.plain_key("address"), value.address);
  ValueWriter<std::optional<std::uint32_t>>::write(object.plain_key("port"), value.port);
  object.close();
}

void ValueWriter<kkt_device::WiFiAccessPointParameters>::write(std::string& out,
                                                               const kkt_device::WiFiAccessPointParameters& value) {
  ObjectWriter object(out);
  ValueWriter<std::optional<std::string>>::write(object.plain_key("ssid"), value.ssid);
  ValueWriter<std::optional<std::string>>::write(object.plain_key("password"), value.password);
  object.close();
}

}  // namespace docs_parser::json_write

namespace docs_parser::json_read {

namespace {

// Binds each JSON key to a member of the record for read_record.
struct OfdAddressSchema {
  using Record = kkt_device::OfdAddress;
  static constexpr std::string_view name = "OfdAddress";
  static constexpr auto fields = std::tuple{
      field<&Record::address>("address"),
      field<&Record::port>("port"),
  };
};

struct WiFiAccessPointParametersSchema {
  using Record = kkt_device::WiFiAccessPointParameters;
  static constexpr std::string_view name = "WiFiAccessPointParameters";
  static constexpr auto fields = std::tuple{
      field<&Record::ssid>("ssid"),
      field<&Record::password>("password"),
  };
};

// out is assigned only after the whole record has been read, so a failure leaves it unchanged. On
// success the record replaces out entirely, so a key missing from the JSON clears that field
// instead of keeping its old value.
template <class Schema>
Status read_into(const JsonValue& value, typename Schema::Record& out) {
  auto record = read_record<Schema>(value);
  if (!record) return std::unexpected(std::move(record.error()));
  out = std::move(*record);
  return {};
}

}  // namespace

// Reading {"port":7790} into an address that held "ofd.ru" leaves the address absent and the port
// at 7790.
Status ValueReader<kkt_device::OfdAddress>::read(const JsonValue& value, kkt_device::OfdAddress& out) {
  return read_into<OfdAddressSchema>(value, out);
}

Status ValueReader<kkt_device::WiFiAccessPointParameters>::read(const JsonValue& value,
                                                                kkt_device::WiFiAccessPointParameters& out) {
  return read_into<WiFiAccessPointParametersSchema>(value, out);
}

}  // namespace docs_parser::json_read
