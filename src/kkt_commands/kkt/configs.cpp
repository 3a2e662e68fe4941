/*
 * Reads and writes the register's configuration parameters and decodes the ones made of
 * sub-records. A parameter travels as a four-byte header, a little-endian id and value length,
 * followed by the value. read_param gathers it from up to two register replies, value_of checks
 * the header, and walk_records splits the value into tag-length records for the address,
 * key-update and Wi-Fi readers. write_param frames a value the same way and sends it whole or in
 * two pieces, depending on kWholeWriteLimit. A parameter that is not set reads as an empty
 * optional at every level, not as an error.
 */
#include "kkt_commands/kkt/configs.hpp"

#include "kkt_commands/answer_fields.hpp"
#include "kkt_commands/command.hpp"
#include "tlv/buf_reader.hpp"
#include "tlv/tag_writer.hpp"
#include "util/cp866.hpp"

namespace kkt_commands::kkt::configs {

namespace {

using detail::Bytes;

// Reply class 4: the register could not reach its drive. Reads treat it as not set; writes turn it
// into a WriteConfigError.
constexpr std::uint8_t kFsLinkFailure = 0x04;
// The answer code that means the parameter has no value; it is checked in any reply class.
constexpr std::uint8_t kNotSet = 0x02;
// In a class-0 reply, this code means the value continues in a second read.
constexpr std::uint8_t kMoreFollows = 0x01;
// A u16 id plus a u16 length, both little-endian.
constexpr std::size_t kHeaderSize = 4;

// The two sub-record tags one parameter kind uses, so one reader and one writer serve several
// kinds.
struct SubRecordTags {
    std::uint16_t first;   // host, or SSID
    std::uint16_t second;  // port, or password
};
constexpr SubRecordTags kAddressTags{0xE101, 0xE102};
constexpr SubRecordTags kKeyUpdateTags{0xE501, 0xE502};
constexpr SubRecordTags kWifiTags{0x5101, 0x5102};

bool is_not_set(const kkt_session::Response& response) {
    return response.klass == kFsLinkFailure || response.code == kNotSet;
}

// The value bytes of a parameter read: nothing when absent, or when the bytes are shorter than
// the header, name another id or declare an empty value. A declared length past the bytes is an
// error.
std::expected<std::optional<std::span<const std::uint8_t>>, KktCommandError> value_of(
    const std::optional<Bytes>& collected, std::uint16_t id) {
    // Fewer than four bytes leave no header to check, and that reads as absent, not as an error.
    if (!collected || collected->size() < kHeaderSize) return std::nullopt;
    const std::span<const std::uint8_t> bytes = *collected;
    // A reply for a different id is treated as absent.
    if (detail::get_u16(bytes, 0) != id) return std::nullopt;
    const std::size_t length = detail::get_u16(bytes, 2);
    if (length == 0) return std::nullopt;
    // For example, a header length of 5 with only 3 bytes after the header is a length error;
    // bytes past the declared length are ignored.
    if (length > bytes.size() - kHeaderSize) return std::unexpected(WrongResponseLength{});
    // The span points into `collected`, so it is valid only while the caller keeps that buffer.
    return bytes.subspan(kHeaderSize, length);
}

// Calls `apply(tag, reader, length)` for each sub-record of `value` while a whole header is left;
// a record running past the value ends the walk.
template <class Apply>
void walk_records(std::span<const std::uint8_t> value, Apply apply) {
    tlv::BufReader reader(value);
    // The loop condition guarantees the four header bytes, so both reads below hold values.
    while (reader.remaining() >= kHeaderSize) {
        const auto tag = *reader.read_u16();
        const auto length = *reader.read_u16();
        // A truncated record ends the walk silently; records already applied stay applied.
        if (length > reader.remaining()) return;
        // apply must consume exactly `length` bytes, or the next header is read from the wrong
        // place.
        apply(tag, reader, length);
    }
}

std::string text_of(tlv::BufReader& reader, std::size_t length) {
    // A failed read gives an empty string.
    return reader.read_string(length).value_or(std::string());
}

// The value bytes of parameter `id` as value_of checks them.
std::expected<std::optional<Bytes>, KktCommandError> read_value(kkt_session::OpenSession& session, std::uint16_t id) {
    auto collected = read_param(session, id);
    if (!collected) return std::unexpected(std::move(collected.error()));
    auto value = value_of(*collected, id);
    if (!value) return std::unexpected(std::move(value.error()));
    if (!*value) return std::nullopt;
    // The bytes are copied out because the span from value_of points into `collected`, which ends
    // with this function.
    return Bytes((*value)->begin(), (*value)->end());
}

std::expected<std::optional<OfdAddress>, KktCommandError> read_address(kkt_session::OpenSession& session,
                                                                       std::uint16_t id, SubRecordTags tags) {
    auto value = read_value(session, id);
    if (!value) return std::unexpected(std::move(value.error()));
    if (!*value) return std::nullopt;
    OfdAddress address;
    // The port is read as a `length`-byte unsigned number and is 0 if it cannot be read. A
    // repeated tag overwrites the earlier value, and other tags are skipped so the walk stays
    // aligned.
    walk_records(**value, [&](std::uint16_t tag, tlv::BufReader& reader, std::size_t length) {
        if (tag == tags.first) address.address = text_of(reader, length);
        else if (tag == tags.second) address.port = reader.read_uint(length).value_or(0);
        else (void)reader.skip(length);
    });
    return address;
}

std::expected<void, KktCommandError> write_address(kkt_session::OpenSession& session, std::uint16_t id,
                                                   const OfdAddress& address, SubRecordTags tags) {
    tlv::BufWriter value;
    // Only present fields are written. With neither, the value is empty and the header declares
    // length 0, which value_of later reads back as absent.
    if (address.address) tlv::write_string_tag(value, tags.first, *address.address);
    if (address.port) tlv::write_u32_tag(value, tags.second, *address.port);
    return write_param(session, id, value.bytes());
}

// Everything after the header as one text (the header itself is not checked).
std::optional<std::string> whole_value_text(const std::optional<Bytes>& collected) {
    // An answer that is not set, or shorter than four bytes, reads as absent; a four-byte answer
    // gives an empty string.
    if (!collected || collected->size() < kHeaderSize) return std::nullopt;
    const std::span<const std::uint8_t> rest = std::span<const std::uint8_t>(*collected).subspan(kHeaderSize);
    tlv::BufReader reader(rest);
    return text_of(reader, rest.size());
}

}  // namespace

std::expected<std::optional<std::vector<std::uint8_t>>, KktCommandError> read_param(kkt_session::OpenSession& session,
                                                                                    std::uint16_t id) {
    Bytes request;
    // The request payload is only the id.
    detail::put_u16(request, id);
    auto first = execute_register(session, 0x21, std::move(request));
    if (!first) return std::unexpected(std::move(first.error()));
    // A parameter that is not set, or a register that cannot reach its drive, gives an empty
    // result, not an error.
    if (is_not_set(*first)) return std::nullopt;
    Bytes collected = std::move(first->payload);
    // Only class 0 with code 0x01 asks for more. Any other reply, whatever its code, returns its
    // payload, header included, as the whole parameter.
    if (first->klass != 0 || first->code != kMoreFollows) return collected;

    // The continuation request carries no payload and is sent at most once; its code is checked
    // only for not-set before its payload is appended.
    auto rest = execute_register(session, 0x21, {});
    if (!rest) return std::unexpected(std::move(rest.error()));
    if (is_not_set(*rest)) return std::nullopt;
    collected.insert(collected.end(), rest->payload.begin(), rest->payload.end());
    return collected;
}

std::expected<void, KktCommandError> write_param(kkt_session::OpenSession& session, std::uint16_t id,
                                                 std::span<const std::uint8_t> value) {
    // The length field is a u16, so a longer value cannot be framed.
    if (value.size() > 0xFFFF) return std::unexpected(WriteConfigError{0});
    Bytes message;
    message.reserve(kHeaderSize + value.size());
    detail::put_u16(message, id);
    detail::put_u16(message, static_cast<std::uint16_t>(value.size()));
    message.insert(message.end(), value.begin(), value.end());

    std::expected<kkt_session::Response, KktCommandError> last;
    // The limit counts the header too. A longer message goes as its first kWholeWriteLimit bytes
    // with 0x23, then all the rest in a single 0x25.
    if (message.size() <= kWholeWriteLimit) {
        last = execute_register(session, 0x22, std::move(message));
    } else {
        auto first = execute_register(session, 0x23, Bytes(message.begin(), message.begin() + kWholeWriteLimit));
        if (!first) return std::unexpected(std::move(first.error()));
        // Only reply class 4 fails a piece here, and its code is carried in the error.
        if (first->klass == kFsLinkFailure) return std::unexpected(WriteConfigError{first->code});
        last = execute_register(session, 0x25, Bytes(message.begin() + kWholeWriteLimit, message.end()));
    }
    if (!last) return std::unexpected(std::move(last.error()));
    if (last->klass == kFsLinkFailure) return std::unexpected(WriteConfigError{last->code});
    return {};
}

std::expected<std::optional<OfdAddress>, KktCommandError> read_address_record(kkt_session::OpenSession& session,
                                                                              std::uint16_t id) {
    // These generic address helpers use the E101/E102 tags; only the key-update address passes its
    // own tags.
    return read_address(session, id, kAddressTags);
}

std::expected<void, KktCommandError> write_address_record(kkt_session::OpenSession& session, std::uint16_t id,
                                                          const OfdAddress& address) {
    return write_address(session, id, address, kAddressTags);
}

std::expected<std::optional<OfdAddress>, KktCommandError> read_ofd_address(kkt_session::OpenSession& session) {
    return read_address_record(session, kOfdAddressParam);
}
std::expected<void, KktCommandError> write_ofd_address(kkt_session::OpenSession& session, const OfdAddress& address) {
    return write_address_record(session, kOfdAddressParam, address);
}
std::expected<std::optional<OfdAddress>, KktCommandError> read_ism_address(kkt_session::OpenSession& session) {
    return read_address_record(session, kIsmAddressParam);
}
std::expected<void, KktCommandError> write_ism_address(kkt_session::OpenSession& session, const OfdAddress& address) {
    return write_address_record(session, kIsmAddressParam, address);
}
std::expected<std::optional<OfdAddress>, KktCommandError> read_marking_keys_address(kkt_session::OpenSession& session) {
    return read_address_record(session, kMarkingKeysAddressParam);
}
std::expected<void, KktCommandError> write_marking_keys_address(kkt_session::OpenSession& session,
                                                                const OfdAddress& address) {
    return write_address_record(session, kMarkingKeysAddressParam, address);
}
std::expected<std::optional<OfdAddress>, KktCommandError> read_key_update_address(kkt_session::OpenSession& session) {
    return read_address(session, kKeyUpdateAddressParam, kKeyUpdateTags);
}
std::expected<void, KktCommandError> write_key_update_address(kkt_session::OpenSession& session,
                                                              const OfdAddress& address) {
    return write_address(session, kKeyUpdateAddressParam, address, kKeyUpdateTags);
}

std::expected<std::optional<std::string>, KktCommandError> read_bluetooth_password(kkt_session::OpenSession& session) {
    // The answer is not passed through value_of, so nullopt comes only from a parameter that is
    // not set or an answer under four bytes.
    auto collected = read_param(session, kBluetoothPinParam);
    if (!collected) return std::unexpected(std::move(collected.error()));
    return whole_value_text(*collected);
}

std::expected<void, KktCommandError> write_bluetooth_password(kkt_session::OpenSession& session,
                                                              std::string_view pin) {
    Bytes value;
    // The pin is encoded in CP866 before framing.
    util::cp866::encode_append(pin, value);
    return write_param(session, kBluetoothPinParam, value);
}

std::expected<std::optional<WiFiAccessPointParameters>, KktCommandError> read_wifi_access_point_parameters(
    kkt_session::OpenSession& session) {
    auto value = read_value(session, kWifiParam);
    if (!value) return std::unexpected(std::move(value.error()));
    if (!*value) return std::nullopt;
    WiFiAccessPointParameters parameters;
    // The same record walk as for the addresses, but both fields are read as text.
    walk_records(**value, [&](std::uint16_t tag, tlv::BufReader& reader, std::size_t length) {
        if (tag == kWifiTags.first) parameters.ssid = text_of(reader, length);
        else if (tag == kWifiTags.second) parameters.password = text_of(reader, length);
        else (void)reader.skip(length);
    });
    return parameters;
}

std::expected<void, KktCommandError> write_wifi_access_point_parameters(kkt_session::OpenSession& session,
                                                                        const std::optional<std::string>& ssid,
                                                                        const std::optional<std::string>& password) {
    tlv::BufWriter value;
    // As with addresses, a missing field is left out, and with neither the parameter is written
    // with length 0.
    if (ssid) tlv::write_string_tag(value, kWifiTags.first, *ssid);
    if (password) tlv::write_string_tag(value, kWifiTags.second, *password);
    return write_param(session, kWifiParam, value.bytes());
}

std::expected<std::optional<ConnectionMedia>, KktCommandError> read_kkt_media(kkt_session::OpenSession& session) {
    constexpr std::uint8_t kBluetoothBit = 0x04;
    constexpr std::uint8_t kWifiBit = 0x08;
    auto collected = read_param(session, kMediaParam);
    if (!collected) return std::unexpected(std::move(collected.error()));
    // A parameter that is not set gives nullopt.
    if (!*collected) return std::nullopt;
    const auto& bytes = **collected;
    // A set parameter with no value byte after the header reads as WIRE.
    if (bytes.size() <= kHeaderSize) return ConnectionMedia::WIRE;
    // Only the first value byte is read; the header's id and length are not compared.
    const auto bits = bytes[kHeaderSize];
    // Bluetooth takes precedence over Wi-Fi: 0x0C, with both bits set, gives BLUETOOTH.
    if (bits & kBluetoothBit) return ConnectionMedia::BLUETOOTH;
    if (bits & kWifiBit) return ConnectionMedia::WIFI;
    return ConnectionMedia::WIRE;
}

}  // namespace kkt_commands::kkt::configs
