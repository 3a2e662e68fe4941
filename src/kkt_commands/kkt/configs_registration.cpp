// Parameters 0xF100 (the data of the last registration) and 0x3300 (the printer's pictures).

#include "kkt_commands/answer_fields.hpp"
#include "kkt_commands/kkt/configs.hpp"
#include "kkt_commands/kkt/printing.hpp"
#include "tlv/buf_reader.hpp"
#include "tlv/dates.hpp"
#include "tlv/tag_writer.hpp"
#include "tlv/tlv_buffer.hpp"
#include "util/base64.hpp"
#include "util/cp866.hpp"

namespace kkt_commands::kkt::configs {

namespace {

using detail::Bytes;

// The STLV tag that wraps the registration records; read_registration_data gives nothing for bytes
// carrying any other tag.
constexpr std::uint16_t kRegistrationTag = 1;
// The INN fields 1018, 1203 and 1017 are written through write_fixed_string_tag at this width.
constexpr std::size_t kInnWidth = 12;
constexpr std::size_t kRegIdWidth = 20;
// Each raw print command carries at most this many picture bytes; the first also carries the
// two-byte 1C 71 prefix, so 2500 bytes go out as parts of 1002, 1000 and 500.
constexpr std::size_t kPictureChunk = 1000;

// These helpers write nothing for an absent field, so only present fields become records.
void text(tlv::TlvBuffer& b, std::uint16_t tag, const std::optional<std::string>& value) {
    if (value) tlv::write_string_tag(b, tag, *value);
}
void fixed(tlv::TlvBuffer& b, std::uint16_t tag, const std::optional<std::string>& value, std::size_t width) {
    if (value) tlv::write_fixed_string_tag(b, tag, *value, width);
}
void flag(tlv::TlvBuffer& b, std::uint16_t tag, const std::optional<bool>& value) {
    if (value) tlv::write_u8_tag(b, tag, *value ? 1 : 0);
}
// Only the low 8 bits are written: a version of 260 is stored as 4.
void low_byte(tlv::TlvBuffer& b, std::uint16_t tag, const std::optional<std::uint32_t>& value) {
    if (value) tlv::write_u8_tag(b, tag, static_cast<std::uint8_t>(*value));
}

}  // namespace

// The records go inside one STLV with tag 1. For user "ИП" and offlineMode false the value is 01
// 00 0B 00, then 18 04 02 00 88 8F (1048, IBM866 text), then EA 03 01 00 00 (1002 = false): 11
// bytes in all.
std::vector<std::uint8_t> registration_data_value(const transform::RegistrationData& d) {
    tlv::TlvBuffer b;
    b.begin_stlv(kRegistrationTag);
    low_byte(b, 1209, d.documentFormatVersion);
    text(b, 1048, d.user);
    fixed(b, 1018, d.userInn, kInnWidth);
    tlv::write_bitmask_tag(b, 1062, d.taxationTypes);
    // The text is turned into seconds since 1970 read as UTC, so "2023-01-01T03:00:00" becomes
    // 0x63B0F730 in any machine zone; text that cannot be read, or a time past 32 bits, gives 0.
    if (d.dateTime) tlv::write_u32_tag(b, 1012, tlv::utc_datetime_to_unix(*d.dateTime));
    fixed(b, 1037, d.kktRegId, kRegIdWidth);
    flag(b, 1002, d.offlineMode);
    flag(b, 1221, d.printInMachineSign);
    flag(b, 1110, d.bsoSign);
    flag(b, 1056, d.encryptionSign);
    flag(b, 1001, d.autoMode);
    flag(b, 1108, d.internetSign);
    text(b, 1036, d.machineNumber);
    flag(b, 1207, d.exciseDutyProductSign);
    flag(b, 1109, d.serviceSign);
    flag(b, 12908, d.markingSign);
    flag(b, 1193, d.gamblingSign);
    flag(b, 1126, d.lotterySign);
    flag(b, 30012, d.lombardSign);
    flag(b, 30013, d.insuranceSign);
    tlv::write_bitmask_tag(b, 1057, d.paymentAgentTypes);
    text(b, 1013, d.kktNumber);
    text(b, 1021, d.operator_);
    fixed(b, 1203, d.operatorInn, kInnWidth);
    text(b, 1009, d.retailAddress);
    text(b, 1187, d.retailPlace);
    text(b, 1060, d.fnsSiteUrl);
    text(b, 1117, d.sellerEmail);
    fixed(b, 1017, d.ofdInn, kInnWidth);
    text(b, 1046, d.ofdName);
    text(b, 1188, d.kktVersion);
    low_byte(b, 1189, d.documentKktVersion);
    low_byte(b, 1190, d.documentFdVersion);
    if (d.fiscalDocumentNumber) tlv::write_u32_tag(b, 1040, *d.fiscalDocumentNumber);
    text(b, 1041, d.fiscalDriveNumber);
    // An empty 1274 is left out, so it reads back as absent rather than as an empty string.
    if (d.additionalProperty && !d.additionalProperty->empty()) tlv::write_string_tag(b, 1274, *d.additionalProperty);
    if (d.additionalData) {
        // additionalData is Base64: "AQID" is written as 1275 holding 01 02 03. Text that does not
        // decode, or decodes to no bytes, writes no 1275.
        if (auto bytes = util::base64::decode(*d.additionalData); bytes && !bytes->empty()) {
            tlv::write_bytes_tag(b, 1275, *bytes);
        }
    }
    // With no fields present the value is just the STLV header 01 00 00 00.
    b.end_stlv();
    return b.take();
}

std::expected<std::optional<transform::RegistrationData>, KktCommandError> read_registration_data(
    kkt_session::OpenSession& session) {
    // 4 bytes of ParamValue header (id, length), then the STLV tag at offset 4 and its length at
    // offset 6. The ParamValue id and length are not checked.
    constexpr std::size_t kRecordsOffset = 8;
    auto collected = read_param(session, kRegistrationDataParam);
    if (!collected) return std::unexpected(std::move(collected.error()));
    if (!*collected) return std::nullopt;
    const std::span<const std::uint8_t> bytes = **collected;
    if (bytes.size() < kRecordsOffset) return std::nullopt;
    if (detail::get_u16(bytes, 4) != kRegistrationTag) return std::nullopt;
    const std::size_t length = detail::get_u16(bytes, 6);
    if (length == 0) return std::nullopt;
    // A declared length past the received bytes is an error rather than a short read: length 0x40
    // with 4 bytes after the header fails.
    if (length > bytes.size() - kRecordsOffset) return std::unexpected(WrongResponseLength{});

    transform::RegistrationData data;
    tlv::BufReader reader(bytes.subspan(kRecordsOffset, length));
    // Each record needs a 4-byte tag and length header; fewer trailing bytes end the walk.
    while (reader.remaining() >= 4) {
        const auto tag = *reader.read_u16();
        const auto record_length = *reader.read_u16();
        // A record running past the STLV ends the walk, keeping the fields parsed so far;
        // parse_registration_data's result is ignored, so one unreadable record does not stop the
        // rest.
        if (record_length > reader.remaining()) break;
        (void)transform::parse_registration_data(data, reader, tag, record_length);
    }
    return data;
}

std::expected<void, KktCommandError> write_registration_data(kkt_session::OpenSession& session,
                                                             const transform::RegistrationData& data) {
    return write_param(session, kRegistrationDataParam, registration_data_value(data));
}

std::expected<void, KktCommandError> update_printer_pictures(kkt_session::OpenSession& session,
                                                             const std::optional<std::string>& identifier,
                                                             std::optional<std::span<const std::uint8_t>> pictures,
                                                             platform::Clock& clock) {
    // Without both an identifier and pictures nothing is sent and the call succeeds.
    if (!identifier || !pictures) return {};
    auto stored = read_param(session, kPicturesParam);
    if (!stored) return std::unexpected(std::move(stored.error()));
    // The stored value follows the 4-byte ParamValue header and is compared whole with the
    // identifier; a failed string read counts as "" and does not match a non-empty identifier.
    if (*stored && (*stored)->size() > 3) {
        const std::span<const std::uint8_t> rest = std::span<const std::uint8_t>(**stored).subspan(4);
        tlv::BufReader reader(rest);
        if (reader.read_string(rest.size()).value_or(std::string()) == *identifier) return {};
    }

    std::vector<PrintCommand> commands;
    // Empty pictures make no commands, but the identifier is still written below.
    for (std::size_t offset = 0; offset < pictures->size(); offset += kPictureChunk) {
        const auto part = pictures->subspan(offset, std::min(kPictureChunk, pictures->size() - offset));
        PrintCommand command{print_code::kRaw, {}};
        if (offset == 0) command.data = {0x1C, 0x71};  // FS q: define the stored bit images
        command.data.insert(command.data.end(), part.begin(), part.end());
        commands.push_back(std::move(command));
    }
    // A failed upload returns before the identifier is written, so the next call finds the old
    // identifier and uploads again.
    if (auto sent = send_print_commands(session, std::move(commands), clock); !sent) return sent;

    Bytes value;
    // The value is the identifier's IBM866 bytes with no terminator: "x" is written as 00 33 01 00
    // 78.
    util::cp866::encode_append(*identifier, value);
    return write_param(session, kPicturesParam, value);
}

}  // namespace kkt_commands::kkt::configs
