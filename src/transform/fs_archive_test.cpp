/*
 * Tests the archive decoders against hand-built answers. A shared 13-byte head and space-padded
 * texts are joined into each layout, and the decoded FsArchiveDocument is compared whole with an
 * expected one, so any extra or missing field fails. Further tests cover unchecked date bytes,
 * short data that fills only a prefix, the type-and-length table of fs_archive_kind, dispatch by
 * parse_archive_document, and the 27-byte operator confirmation.
 */
#include "transform/fs_archive.hpp"

#include <gtest/gtest.h>

#include "transform/reader_test_tlv.hpp"

namespace {

using transform::FsArchiveDocument;
using transform::FsArchiveKind;
using transform::OfdConfirmation;
using namespace transform::test;
using tlv::test::hex;

// Raw bytes of the text, used to build the fixed-width fields that the decoders trim.
Bytes ascii(std::string_view text) { return Bytes(text.begin(), text.end()); }

// 10.03.23 09:05, document 5, fiscal sign 0x12345678.
const Bytes kHead = hex("17 03 0A 09 05 | 05 00 00 00 | 78 56 34 12");
// 10 digits plus two spaces fill the 12-byte width; the decoder trims the spaces.
const Bytes kInn = ascii("7701234567  ");
// 16 characters plus four spaces make 20.
const Bytes kRegId = ascii("0000000001012345    ");
// Taxation systems 0 and 2; offline, service and internet modes.
const Bytes kRegistrationShort = kHead + kInn + kRegId + hex("05 2A");
// Excise and printer-in-machine signs, the operator's taxpayer number.
const Bytes kRegistrationTail = hex("09") + ascii("7704358518  ");

// Expected result of the 47-byte form. 0x05 sets bits 0 and 2 for the taxation types. 0x2A =
// 0b101010 sets bits 1, 3 and 5, so offline, service and internet are true, and encryption, auto
// and bso are false.
FsArchiveDocument registration_fields() {
    FsArchiveDocument d;
    d.dateTime = "10.03.23 09:05";
    d.fiscalDocumentNumber = 5;
    d.fiscalSign = 0x12345678;
    d.userInn = "7701234567";
    d.kktRegId = "0000000001012345";
    d.taxationTypes = std::vector<std::uint32_t>{0, 2};
    d.encryptionSign = false;
    d.offlineMode = true;
    d.autoMode = false;
    d.serviceSign = true;
    d.bsoSign = false;
    d.internetSign = true;
    return d;
}

// 0x09 sets bits 0 and 3 of the second flag byte, so excise and printInMachine are true and
// gambling and lottery are false.
FsArchiveDocument with_long_form(FsArchiveDocument d) {
    d.exciseDutyProductSign = true;
    d.gamblingSign = false;
    d.lotterySign = false;
    d.printInMachineSign = true;
    d.ofdInn = "7704358518";
    return d;
}

// Runs one decoder on a default document, so each comparison sees only what that decoder sets.
FsArchiveDocument decoded(void (*decoder)(FsArchiveDocument&, std::span<const std::uint8_t>), const Bytes& data) {
    FsArchiveDocument d;
    decoder(d, data);
    return d;
}

TEST(FsArchive, RegistrationShortAndLongForms) {
    ASSERT_EQ(kRegistrationShort.size(), 47u);
    // The 47-byte form must leave every long-form field absent, since the whole object is
    // compared.
    EXPECT_EQ(decoded(transform::parse_archive_registration, kRegistrationShort), registration_fields());
    const Bytes long_form = kRegistrationShort + kRegistrationTail;
    ASSERT_EQ(long_form.size(), 60u);
    EXPECT_EQ(decoded(transform::parse_archive_registration, long_form), with_long_form(registration_fields()));
}

TEST(FsArchive, ReregistrationShortAndLongForms) {
    // 47 + 1 = 48; the extra byte 03 becomes correctionReasonCode.
    const Bytes short_form = kRegistrationShort + hex("03");
    ASSERT_EQ(short_form.size(), 48u);
    auto expected = registration_fields();
    expected.correctionReasonCode = 3;
    EXPECT_EQ(decoded(transform::parse_archive_reregistration, short_form), expected);

    // Mask bytes 05 00 00 80 read little-endian as 0x80000005, which sets bits 0, 2 and 31.
    const Bytes long_form = kRegistrationShort + kRegistrationTail + hex("05 00 00 80");
    ASSERT_EQ(long_form.size(), 64u);
    expected = with_long_form(registration_fields());
    expected.correctionReasonCodes = std::vector<std::uint32_t>{0, 2, 31};
    EXPECT_EQ(decoded(transform::parse_archive_reregistration, long_form), expected);
}

TEST(FsArchive, ZeroMasksGiveEmptyListsNotAbsentOnes) {
    // All-zero masks and flag bytes give lists that are present and empty, and flags that are
    // present and false.
    Bytes data = kHead + kInn + kRegId + hex("00 00") + kRegistrationTail + hex("00 00 00 00");
    const auto d = decoded(transform::parse_archive_reregistration, data);
    EXPECT_EQ(d.taxationTypes, std::vector<std::uint32_t>{});
    EXPECT_EQ(d.correctionReasonCodes, std::vector<std::uint32_t>{});
    EXPECT_EQ(d.encryptionSign, false);
}

TEST(FsArchive, ShiftStateReceiptAndClosingLayouts) {
    FsArchiveDocument head;
    head.dateTime = "10.03.23 09:05";
    head.fiscalDocumentNumber = 5;
    head.fiscalSign = 0x12345678;

    auto shift = head;
    shift.shiftNumber = 258;
    // 02 01 read little-endian is 0x0102 = 258.
    const Bytes shift_data = kHead + hex("02 01");
    ASSERT_EQ(shift_data.size(), 15u);
    EXPECT_EQ(decoded(transform::parse_archive_shift_report, shift_data), shift);

    auto state = head;
    state.notTransmittedDocumentsQuantity = 3;
    state.notTransmittedDocumentDateTime = "31.12.23";
    // A u32 count of 3, then three date bytes printed in reverse order.
    const Bytes state_data = kHead + hex("03 00 00 00 | 17 0C 1F");
    ASSERT_EQ(state_data.size(), 20u);
    EXPECT_EQ(decoded(transform::parse_archive_state_report, state_data), state);

    auto receipt = head;
    receipt.operationType = 1;
    receipt.totalSum = 4294967296ull;
    // Byte 4 of the sum holds bits 32 to 39, so 00 00 00 00 01 is 2^32.
    const Bytes receipt_data = kHead + hex("01 | 00 00 00 00 01");
    ASSERT_EQ(receipt_data.size(), 19u);
    EXPECT_EQ(decoded(transform::parse_archive_receipt, receipt_data), receipt);
    receipt.totalSum = 0xFF12345678ull;
    // All five bytes are used, giving 0xFF12345678, beyond 32 bits.
    EXPECT_EQ(decoded(transform::parse_archive_receipt, kHead + hex("01 | 78 56 34 12 FF")), receipt);

    auto closing = head;
    closing.userInn = "7701234567";
    closing.kktRegId = "0000000001012345";
    // 45 = 13 + 12 + 20; no flag bytes follow.
    const Bytes closing_data = kHead + kInn + kRegId;
    ASSERT_EQ(closing_data.size(), 45u);
    EXPECT_EQ(decoded(transform::parse_archive_close_fs, closing_data), closing);
}

TEST(FsArchive, DatesAreNeverChecked) {
    const auto d = decoded(transform::parse_archive_shift_report, hex("00 00 00 00 00 | 00 00 00 00 | 00 00 00 00 | 00 00"));
    // Zero bytes still format, as 00.00.00 00:00.
    EXPECT_EQ(d.dateTime, "00.00.00 00:00");
    const auto e = decoded(transform::parse_archive_state_report,
                           hex("FF FF FF FF FF | 00 00 00 00 | 00 00 00 00 | 00 00 00 00 | 63 0D 20"));
    // 0xFF prints as 255 because the width is only a minimum. The date bytes 63 0D 20 give day 32,
    // month 13, year 99, unchecked.
    EXPECT_EQ(e.dateTime, "255.255.255 255:255");
    EXPECT_EQ(e.notTransmittedDocumentDateTime, "32.13.99");
}

TEST(FsArchive, ShortDataFillsAPrefixAndReadsNothingPast) {
    // Seven bytes: the date-time, then the document number does not fit.
    auto d = decoded(transform::parse_archive_receipt, hex("17 03 0A 09 05 01 02"));
    FsArchiveDocument expected;
    expected.dateTime = "10.03.23 09:05";
    EXPECT_EQ(d, expected);
    // Registration data cut inside the taxpayer number: nothing after it, not even the flag bytes.
    d = decoded(transform::parse_archive_registration, kHead + ascii("77012"));
    EXPECT_EQ(d.fiscalSign, 0x12345678u);
    EXPECT_FALSE(d.userInn);
    EXPECT_FALSE(d.offlineMode);
    EXPECT_FALSE(d.ofdInn);
    // Every decoder with every shorter length.
    const Bytes longest = kRegistrationShort + kRegistrationTail + hex("05 00 00 00");
    for (auto decoder : {transform::parse_archive_registration, transform::parse_archive_reregistration,
                         transform::parse_archive_shift_report, transform::parse_archive_state_report,
                         transform::parse_archive_receipt, transform::parse_archive_close_fs})
        for (std::size_t n = 0; n <= longest.size(); ++n) {
            FsArchiveDocument doc;
            decoder(doc, std::span(longest).first(n));
        }
}

TEST(FsArchive, KindByTypeAndLength) {
    struct Case {
        std::uint32_t type;
        std::size_t length;
        std::optional<FsArchiveKind> kind;
    };
    // Neighbouring lengths and crossed pairs must give nothing: 48 under type 1, 47 under 11, and
    // 48 under the unknown type 12.
    const std::vector<Case> cases = {
        {1, 47, FsArchiveKind::FiscalReport},        {1, 60, FsArchiveKind::FiscalReport},
        {1, 48, std::nullopt},                       {11, 48, FsArchiveKind::FiscalReportCorrection},
        {11, 64, FsArchiveKind::FiscalReportCorrection}, {11, 47, std::nullopt},
        {2, 15, FsArchiveKind::OpenShift},           {2, 16, std::nullopt},
        {21, 20, FsArchiveKind::CurrentStateReport}, {3, 19, FsArchiveKind::Receipt},
        {4, 19, FsArchiveKind::Receipt},             {31, 19, FsArchiveKind::Receipt},
        {41, 19, FsArchiveKind::Receipt},            {3, 18, std::nullopt},
        {5, 15, FsArchiveKind::CloseShift},          {6, 45, FsArchiveKind::CloseArchive},
        {6, 44, std::nullopt},                       {7, 15, std::nullopt},
        {0, 0, std::nullopt},                        {12, 48, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(transform::fs_archive_kind(c.type, c.length), c.kind) << c.type << "/" << c.length;
}

TEST(FsArchive, WholeAnswerDataByType) {
    // 19 bytes under type 41: operation type 02 and the sum 64 00 00 00 00 = 100. code keeps 41
    // while kind is Receipt, and no confirmation is attached.
    auto receipt = transform::parse_archive_document(41, kHead + hex("02 | 64 00 00 00 00"));
    ASSERT_TRUE(receipt);
    EXPECT_EQ(receipt->kind, FsArchiveKind::Receipt);
    EXPECT_EQ(receipt->code, 41u);
    EXPECT_EQ(receipt->totalSum, 100u);
    EXPECT_FALSE(receipt->operatorConfirmation);

    // Type 5 reuses the shift layout: 07 00 is shift 7.
    auto closing = transform::parse_archive_document(5, kHead + hex("07 00"));
    ASSERT_TRUE(closing);
    EXPECT_EQ(closing->kind, FsArchiveKind::CloseShift);
    EXPECT_EQ(closing->shiftNumber, 7u);

    // 16 bytes is no known length for type 2, and type 9 is no known type.
    EXPECT_FALSE(transform::parse_archive_document(2, kHead + hex("07 00 00")));
    EXPECT_FALSE(transform::parse_archive_document(9, kHead + hex("07 00")));
}

TEST(FsArchive, OperatorConfirmation) {
    // 5 date-time bytes, 18 sign bytes, then 2A 00 00 00 = 42.
    const Bytes answer = hex("17 03 0A 09 05 | 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 AB | 2A 00 00 00");
    ASSERT_EQ(answer.size(), 27u);
    EXPECT_EQ(transform::parse_ofd_confirmation(answer),
              (OfdConfirmation{"10.03.23 09:05", "000102030405060708090a0b0c0d0e0f10ab", 42}));
    // 27 zero bytes still decode fully, with zeros in every field.
    EXPECT_EQ(transform::parse_ofd_confirmation(Bytes(27, 0)),
              (OfdConfirmation{"00.00.00 00:00", std::string(36, '0'), 0}));
    // Any size other than 27, including 26, 28 and empty, gives nothing.
    EXPECT_FALSE(transform::parse_ofd_confirmation(Bytes(26, 0)));
    EXPECT_FALSE(transform::parse_ofd_confirmation(Bytes(28, 0)));
    EXPECT_FALSE(transform::parse_ofd_confirmation(Bytes{}));
}

}  // namespace
