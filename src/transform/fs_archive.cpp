/*
 * Decodes the drive's fixed-layout archive answers into FsArchiveDocument and OfdConfirmation.
 * fs_archive_kind maps a document type and data length to a layout. parse_archive_document then
 * calls that layout's decoder, which reads fields in order through FixedFields. FixedFields wraps
 * a BufReader with a sticky failure flag, so a short buffer fills only a prefix of the fields. The
 * registration decoders share a 47-byte head and choose the short or long tail by exact length;
 * parse_ofd_confirmation accepts only a 27-byte answer.
 */
#include "transform/fs_archive.hpp"

#include <array>
#include <expected>
#include <utility>

#include <fmt/format.h>

#include "tlv/buf_reader.hpp"
#include "transform/field_widths.hpp"
#include "transform/record_walk.hpp"
#include "util/hex.hpp"

namespace transform {

namespace {

// 13 head bytes (5 date-time, 4 number, 4 sign), 12 userInn, 20 kktRegId and two flag bytes: 13 +
// 12 + 20 + 2 = 47. The long form adds a flag byte and a 12-byte ofdInn, giving 60.
constexpr std::size_t kRegistrationShort = 47;
// The registration's 47 bytes plus one reason-code byte. The long form is 60 + a 4-byte mask = 64.
constexpr std::size_t kReregistrationShort = 48;

// Fixed fields read one after another. Once a field does not fit, it and every later one read as
// nothing, so a short answer fills a prefix of its layout.
class FixedFields {
public:
    explicit FixedFields(std::span<const std::uint8_t> data) : reader_(data) {}

    std::optional<std::uint8_t> u8() { return take(reader_.read_u8()); }
    std::optional<std::uint16_t> u16() { return take(reader_.read_u16()); }
    std::optional<std::uint32_t> u32() { return take(reader_.read_u32()); }

    // Bytes 0-3 the low 32 bits, byte 4 bits 32-39.
    std::optional<std::uint64_t> u40() {
        const auto bytes = take(reader_.read_bytes(5));
        if (!bytes) return std::nullopt;
        std::uint64_t v = 0;
        // Byte i is shifted by 8 × i, so bytes 78 56 34 12 FF give 0xFF12345678.
        for (std::size_t i = 0; i < 5; ++i) v |= static_cast<std::uint64_t>((*bytes)[i]) << (8 * i);
        return v;
    }

    std::optional<std::string> text(std::size_t width) { return take(reader_.read_string(width)); }

    // "dd.MM.yy hh:mm" of year, month, day, hour, minute.
    std::optional<std::string> date_time() {
        const auto b = take(reader_.read_bytes(5));
        if (!b) return std::nullopt;
        // Bytes are printed as day, month, year from indices 2, 1, 0. {:02} sets only a minimum
        // width, so a byte of 255 prints as 255, and no value is range-checked.
        return fmt::format("{:02}.{:02}.{:02} {:02}:{:02}", (*b)[2], (*b)[1], (*b)[0], (*b)[3], (*b)[4]);
    }

    // "dd.MM.yy" of year, month, day.
    std::optional<std::string> date() {
        const auto b = take(reader_.read_bytes(3));
        if (!b) return std::nullopt;
        return fmt::format("{:02}.{:02}.{:02}", (*b)[2], (*b)[1], (*b)[0]);
    }

    // The result is a span, a view into the caller's data, usable only while that data lives.
    std::optional<std::span<const std::uint8_t>> bytes(std::size_t n) { return take(reader_.read_bytes(n)); }

private:
    template <class T>
    std::optional<T> take(std::expected<T, tlv::Error> value) {
        // failed_ is sticky: after one failure every later call returns nothing even if its own
        // read would fit. No field is therefore taken from bytes after a gap, whatever the
        // reader's position after the failed read.
        if (failed_ || !value) {
            failed_ = true;
            return std::nullopt;
        }
        return std::move(*value);
    }

    tlv::BufReader reader_;
    bool failed_ = false;
};

// An absent flag byte makes every bit drawn from it absent too, not false.
std::optional<bool> bit(const std::optional<std::uint8_t>& byte, int n) {
    if (!byte) return std::nullopt;
    return ((*byte >> n) & 1) != 0;
}

std::optional<std::vector<std::uint32_t>> positions(const auto& mask) {
    if (!mask) return std::nullopt;
    // A present zero mask gives an empty list, not an absent one.
    return reading::bit_positions(*mask);
}

void read_head(FsArchiveDocument& d, FixedFields& f) {
    // The 13-byte head of every layout: 5 date-time bytes, then the document number and fiscal
    // sign as little-endian u32.
    d.dateTime = f.date_time();
    d.fiscalDocumentNumber = f.u32();
    d.fiscalSign = f.u32();
}

// Offsets 0 to 46, shared by both registration reports.
void read_registration_head(FsArchiveDocument& d, FixedFields& f) {
    read_head(d, f);
    d.userInn = f.text(kInnWidth);
    d.kktRegId = f.text(kRegIdWidth);
    d.taxationTypes = positions(f.u8());
    // Only bits 0 to 5 of the modes byte are read; bits 6 and 7 are ignored.
    const auto modes = f.u8();
    d.encryptionSign = bit(modes, 0);
    d.offlineMode = bit(modes, 1);
    d.autoMode = bit(modes, 2);
    d.serviceSign = bit(modes, 3);
    d.bsoSign = bit(modes, 4);
    d.internetSign = bit(modes, 5);
}

// The second flag byte and ofdInn of the long forms.
void read_registration_tail(FsArchiveDocument& d, FixedFields& f) {
    // Only bits 0 to 3 of the second flag byte are read.
    const auto signs = f.u8();
    d.exciseDutyProductSign = bit(signs, 0);
    d.gamblingSign = bit(signs, 1);
    d.lotterySign = bit(signs, 2);
    d.printInMachineSign = bit(signs, 3);
    d.ofdInn = f.text(kInnWidth);
}

}  // namespace

std::optional<FsArchiveKind> fs_archive_kind(std::uint32_t document_type, std::size_t data_length) {
    // Type and length must both match. A registration type with a reregistration length, or any
    // unlisted type, gives nothing.
    switch (document_type) {
    case 1:
        if (data_length == 47 || data_length == 60) return FsArchiveKind::FiscalReport;
        break;
    case 11:
        if (data_length == 48 || data_length == 64) return FsArchiveKind::FiscalReportCorrection;
        break;
    case 2:
        if (data_length == 15) return FsArchiveKind::OpenShift;
        break;
    case 21:
        if (data_length == 20) return FsArchiveKind::CurrentStateReport;
        break;
    case 3:
    case 4:
    case 31:
    case 41:
        if (data_length == 19) return FsArchiveKind::Receipt;
        break;
    case 5:
        if (data_length == 15) return FsArchiveKind::CloseShift;
        break;
    case 6:
        if (data_length == 45) return FsArchiveKind::CloseArchive;
        break;
    default: break;
    }
    return std::nullopt;
}

void parse_archive_registration(FsArchiveDocument& d, std::span<const std::uint8_t> data) {
    FixedFields f(data);
    read_registration_head(d, f);
    // Only exactly 47 bytes stops here. Any other length, 60 or shorter than 47, goes on to the
    // tail, and a short buffer leaves the tail absent through FixedFields.
    if (data.size() == kRegistrationShort) return;
    read_registration_tail(d, f);
}

void parse_archive_reregistration(FsArchiveDocument& d, std::span<const std::uint8_t> data) {
    FixedFields f(data);
    read_registration_head(d, f);
    // 48 bytes carry a single reason-code byte, widened into the u32 field. Otherwise the 64-byte
    // form's flag byte, ofdInn and 32-bit mask are read.
    if (data.size() == kReregistrationShort) {
        d.correctionReasonCode = f.u8();
        return;
    }
    read_registration_tail(d, f);
    d.correctionReasonCodes = positions(f.u32());
}

void parse_archive_shift_report(FsArchiveDocument& d, std::span<const std::uint8_t> data) {
    FixedFields f(data);
    read_head(d, f);
    // Open and close shift reports share this layout: the head plus a little-endian u16 shift
    // number, 13 + 2 = 15 bytes.
    d.shiftNumber = f.u16();
}

void parse_archive_state_report(FsArchiveDocument& d, std::span<const std::uint8_t> data) {
    FixedFields f(data);
    read_head(d, f);
    // 13 + 4 + 3 = 20 bytes: a u32 count, then a 3-byte date.
    d.notTransmittedDocumentsQuantity = f.u32();
    d.notTransmittedDocumentDateTime = f.date();
}

void parse_archive_receipt(FsArchiveDocument& d, std::span<const std::uint8_t> data) {
    FixedFields f(data);
    read_head(d, f);
    d.operationType = f.u8();
    // 13 + 1 + 5 = 19 bytes; totalSum takes 40 bits.
    d.totalSum = f.u40();
}

void parse_archive_close_fs(FsArchiveDocument& d, std::span<const std::uint8_t> data) {
    FixedFields f(data);
    read_head(d, f);
    // 13 + 12 + 20 = 45 bytes.
    d.userInn = f.text(kInnWidth);
    d.kktRegId = f.text(kRegIdWidth);
}

std::optional<FsArchiveDocument> parse_archive_document(std::uint32_t document_type,
                                                        std::span<const std::uint8_t> data) {
    const auto kind = fs_archive_kind(document_type, data.size());
    if (!kind) return std::nullopt;
    FsArchiveDocument document;
    document.kind = *kind;
    // code keeps the type as given, so the four receipt types stay distinct though they share one
    // kind. operatorConfirmation is left unset.
    document.code = document_type;
    switch (*kind) {
    case FsArchiveKind::FiscalReport: parse_archive_registration(document, data); break;
    case FsArchiveKind::FiscalReportCorrection: parse_archive_reregistration(document, data); break;
    case FsArchiveKind::OpenShift:
    case FsArchiveKind::CloseShift: parse_archive_shift_report(document, data); break;
    case FsArchiveKind::CurrentStateReport: parse_archive_state_report(document, data); break;
    case FsArchiveKind::Receipt: parse_archive_receipt(document, data); break;
    case FsArchiveKind::CloseArchive: parse_archive_close_fs(document, data); break;
    }
    return document;
}

std::optional<OfdConfirmation> parse_ofd_confirmation(std::span<const std::uint8_t> answer) {
    // The length is checked first, so with 5 + 18 + 4 = 27 bytes each field below fits and comes
    // out present.
    if (answer.size() != kOfdConfirmationSize) return std::nullopt;
    FixedFields f(answer);
    OfdConfirmation confirmation;
    confirmation.ofdDateTime = f.date_time();
    // The 18 sign bytes become 36 hex digits through util::to_hex.
    if (const auto sign = f.bytes(18)) confirmation.ofdFiscalSign = util::to_hex(*sign);
    confirmation.fiscalDocumentNumber = f.u32();
    return confirmation;
}

}  // namespace transform
