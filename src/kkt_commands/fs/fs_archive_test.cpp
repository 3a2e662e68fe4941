// Reading the fiscal drive's archive.

#include "kkt_commands/fs/fs_archive.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "kkt_commands/fs/fs_docs.hpp"
#include "kkt_commands/test_register.hpp"
#include "transform/ffd105_writer.hpp"
#include "transform/ffd12_writer.hpp"
#include "util/time.hpp"

namespace kkt_commands::fs::fs_archive {
namespace {

namespace ffd2 = docs_parser::ffd2;
namespace ffd4 = docs_parser::ffd4;
using testing::Bytes;
using testing::hex;
using testing::TestRegister;
using transform::FsArchiveKind;

// Builds an FFD 1.05 registration report (format version 2) with the given offline flag and sends
// it through send_registration with ffd12 false. A failed ASSERT here only returns from the
// helper, not from the calling test.
void register_ffd105(TestRegister& kkt, bool offline) {
    ffd2::FiscalReport report;
    report.documentFormatVersion = 2;
    report.user = "ИП Иванов";
    report.userInn = "500100732259";
    report.kktRegId = "0000000001012345";
    report.taxationTypes = std::vector<std::uint32_t>{0, 2};
    report.offlineMode = offline;
    report.bsoSign = true;
    const auto d = transform::write_registration_report_ffd105(report);
    ASSERT_TRUE(fs_docs::send_registration(kkt.link(), d.begin, d.tlv, d.finish, false));
}

// Sends a report on changed registration; `reason` is what read_registration_report later uses to
// tell it apart from a first registration.
void reregister_ffd105(TestRegister& kkt, std::uint32_t reason) {
    ffd2::FiscalReportCorrection report;
    report.documentFormatVersion = 2;
    report.userInn = "500100732259";
    report.kktRegId = "0000000001012345";
    report.taxationTypes = std::vector<std::uint32_t>{0};
    report.correctionReasonCode = reason;
    const auto d = transform::write_reregistration_report_ffd105(report);
    ASSERT_TRUE(fs_docs::send_reregistration(kkt.link(), d.begin, d.tlv, d.finish, false));
}

// Opens a shift with an empty FFD 1.05 open-shift document, so the drive's next document number
// follows the registration's.
void open_shift(TestRegister& kkt) {
    const auto d = transform::write_open_shift_ffd105(ffd2::OpenShift{});
    ASSERT_TRUE(fs_docs::send_open_shift(kkt.link(), d.begin, d.tlv, d.finish));
}

// Gives the local "%d.%m.%y %H:%M" text that find_document's dateTime is compared with.
std::string archive_date(std::uint32_t unix_time) { return util::time::format_local(unix_time, "%d.%m.%y %H:%M"); }

// Document 1 is the registration and document 2 the shift opening, because they are sent in that
// order on a fresh register.
TEST(FindDocument, TheSummaryOfARegistrationAndAShiftOpening) {
    TestRegister kkt;
    register_ffd105(kkt, false);
    open_shift(kkt);
    const auto stored = kkt.state().archive.documents;

    auto found = find_document(kkt.link(), 1);
    ASSERT_TRUE(found) << found.error().debug_string();
    ASSERT_TRUE(*found);
    const auto& r = **found;
    EXPECT_EQ(r.kind, FsArchiveKind::FiscalReport);
    EXPECT_EQ(r.code, 1u);
    EXPECT_EQ(r.fiscalDocumentNumber, 1u);
    EXPECT_EQ(r.fiscalSign, stored.at(1).fiscal_sign);
    EXPECT_EQ(r.dateTime, archive_date(stored.at(1).date_time));
    EXPECT_EQ(r.userInn, "500100732259");
    EXPECT_EQ(r.kktRegId, "0000000001012345");
    EXPECT_EQ(r.taxationTypes, (std::vector<std::uint32_t>{0, 2}));
    EXPECT_EQ(r.bsoSign, true);
    EXPECT_EQ(r.offlineMode, false);
    EXPECT_FALSE(r.ofdInn) << "the short form of FFD 1.05";
    EXPECT_FALSE(r.operatorConfirmation);

    found = find_document(kkt.link(), 2);
    ASSERT_TRUE(found && *found);
    EXPECT_EQ((*found)->kind, FsArchiveKind::OpenShift);
    EXPECT_EQ((*found)->shiftNumber, 1u);
    // The register records 0x40 as 0x4002, and its payload is the document number as four
    // little-endian bytes: 1 becomes 01 00 00 00.
    EXPECT_EQ(kkt.payloads_of(0x4002), (std::vector<Bytes>{hex("01 00 00 00"), hex("02 00 00 00")}));
}

// With auto_confirm set, the emulated operator confirms each document, so the summary reports a
// confirmation and find_document must read it with 0x41.
TEST(FindDocument, AConfirmedDocumentBringsTheOperatorsConfirmation) {
    kkt_emulator::State state;
    state.ofd.auto_confirm = true;
    TestRegister kkt(state);
    register_ffd105(kkt, false);
    // Commands are counted from here, so only find_document's own requests are compared below:
    // exactly one 0x40 and one 0x41.
    const auto before = kkt.commands().size();
    auto found = find_document(kkt.link(), 1);
    ASSERT_TRUE(found && *found);
    ASSERT_TRUE((*found)->operatorConfirmation);
    EXPECT_EQ((*found)->operatorConfirmation->fiscalDocumentNumber, 1u);
    EXPECT_EQ((*found)->operatorConfirmation->ofdFiscalSign->size(), 36u);
    const auto commands = kkt.commands();
    EXPECT_EQ(std::vector<std::uint16_t>(commands.begin() + static_cast<std::ptrdiff_t>(before), commands.end()),
              (std::vector<std::uint16_t>{0x4002, 0x4102}));
}

// Queued replies replace the emulator's answers in order, so each block checks one shape of answer
// to 0x40 or to the 0x41 that follows it.
TEST(FindDocument, AnswersThatGiveNothingOrFail) {
    {
        TestRegister kkt;
        EXPECT_EQ(find_document(kkt.link(), 5).value(), std::nullopt) << "no such document";
    }
    {
        TestRegister kkt;
        Bytes answer{2, 0};
        // Type 2, flag 0, then 16 data bytes: a length that fits no layout of that type, so the
        // result is nothing rather than an error.
        answer.resize(18, 0);  // type 2 wants 15 data bytes, not 16
        kkt.reply(0, 0, answer);
        EXPECT_EQ(find_document(kkt.link(), 5).value(), std::nullopt);
        kkt.reply(0, 0, {2});
        EXPECT_EQ(find_document(kkt.link(), 5).value(), std::nullopt) << "shorter than type and flag";
    }
    {
        TestRegister kkt;
        // Type 0x63 fits no layout, yet its confirmed flag still makes find_document read 0x41
        // first, and that read's answer code 3 fails the whole search.
        kkt.reply(0, 0, hex("63 01 00"));  // an unknown type, confirmed
        kkt.reply(0, 0x03);                // the confirmation read fails: so does the search
        auto found = find_document(kkt.link(), 5);
        ASSERT_FALSE(found);
        EXPECT_EQ(found.error().get<FiscalStorageError>()->code, 0x03);
        EXPECT_EQ(kkt.commands(), (std::vector<std::uint16_t>{0x4002, 0x4102}));
    }
    // A close-shift summary (type 5, confirmed, 15 data bytes) is still found when the
    // confirmation answer is 26 or 28 bytes instead of 27; only the confirmation is dropped.
    for (std::size_t length : {26u, 28u}) {
        TestRegister kkt;
        Bytes answer{5, 1};
        answer.resize(17, 0);
        kkt.reply(0, 0, answer);
        kkt.reply(0, 0, Bytes(length, 1));
        auto found = find_document(kkt.link(), 5);
        ASSERT_TRUE(found && *found);
        EXPECT_EQ((*found)->kind, FsArchiveKind::CloseShift);
        EXPECT_FALSE((*found)->operatorConfirmation) << length;
    }
    {
        TestRegister kkt;
        // Reply class 4 to 0x40 comes back as a FiscalStorageResponseError, not as the KktError
        // that get_ofd_receipt gives.
        kkt.reply(4, 0x22);
        EXPECT_NE(find_document(kkt.link(), 5).error().get<FiscalStorageResponseError>(), nullptr);
    }
}

TEST(GetOfdReceipt, ReplyClassNoDataAndLength) {
    TestRegister kkt;
    // The first call gets the queued class-3 reply; the second, with nothing queued, is answered
    // by the emulator, which has no document 1 at all.
    kkt.reply(3, 0);
    EXPECT_EQ(get_ofd_receipt(kkt.link(), 1).error(), KktCommandError(KktError{3}));
    EXPECT_EQ(get_ofd_receipt(kkt.link(), 1).value(), std::nullopt) << "the emulator has no such document";
    kkt.reply(0, 0, Bytes(27, 9));
    EXPECT_EQ(get_ofd_receipt(kkt.link(), 1).value(), Bytes(27, 9));
    // Class 0 with answer code 0x80 and a 5-byte payload gives nothing, not an error.
    kkt.reply(0, 0x80, hex("17 03 0a 09 05"));
    EXPECT_EQ(get_ofd_receipt(kkt.link(), 1).value(), std::nullopt);
    EXPECT_EQ(kkt.payloads_of(0x4102).front(), hex("01 00 00 00"));
}

TEST(ReadTlvDocument, DocumentsOfBothVersions) {
    TestRegister kkt;
    register_ffd105(kkt, false);
    auto read = read_tlv_document(kkt.link(), 1);
    ASSERT_TRUE(read && *read);
    const auto& report = std::get<ffd2::FiscalReport>(std::get<ffd2::Document>(**read));
    EXPECT_EQ(report.userInn, "500100732259");
    EXPECT_EQ(read_tlv_document(kkt.link(), 2).value(), std::nullopt);

    TestRegister ffd12;
    ffd4::FiscalReport report12;
    report12.userInn = "7700000000";
    report12.kktRegId = "1";
    const auto d = transform::write_registration_report_ffd12(report12);
    ASSERT_TRUE(fs_docs::send_registration(ffd12.link(), d.begin, d.tlv, d.finish, true));
    read = read_tlv_document(ffd12.link(), 1);
    ASSERT_TRUE(read && *read);
    EXPECT_EQ(std::get<ffd4::FiscalReport>(std::get<ffd4::Document>(**read)).userInn, "7700000000");
}

// The 0x45 answer alone already holds a whole shift-opening document; the reply queued for the
// first 0x46 ends the loop, so exactly one 0x46 is sent and the document is parsed from the start
// bytes.
TEST(ReadTlvDocument, TheStartAloneWhenNoMoreFollows) {
    TestRegister kkt;
    kkt.reply(0, 0, hex("02 00 08 00 10 04 04 00 07 00 00 00"));
    kkt.reply(0, 0x88);
    auto read = read_tlv_document(kkt.link(), 7);
    ASSERT_TRUE(read && *read);
    EXPECT_EQ(std::get<ffd2::OpenShift>(std::get<ffd2::Document>(**read)).fiscalDocumentNumber, 7u);
    EXPECT_EQ(kkt.commands(), (std::vector<std::uint16_t>{0x4502, 0x4602}));
}

// A drive whose 0x45 gives a document header and whose 0x46 and 0x47 answer `next(i)` to the
// i-th request, or "no data" when it gives nothing.
kkt_emulator::CommandTable endless_drive(std::function<std::optional<Bytes>(std::size_t)> next) {
    auto table = kkt_emulator::CommandTable::standard();
    auto count = std::make_shared<std::size_t>(0);
    // A fixed document header answers every 0x45, so the 0x46 loop always starts.
    table.add(0x4502, [](kkt_emulator::CommandContext&) { return kkt_emulator::Reply{0, 0, hex("03 00 ff ff")}; });
    table.add(0x4402, [](kkt_emulator::CommandContext&) { return kkt_emulator::Reply{}; });
    const auto answer = [count, next](kkt_emulator::CommandContext&) {
        auto bytes = next((*count)++);
        // Answer code 8 in reply class 0 is the drive's "no data", which ends a read loop.
        if (!bytes) return kkt_emulator::Reply{0, 0x08, {}};
        return kkt_emulator::Reply{0, 0, std::move(*bytes)};
    };
    table.add(0x4602, answer);
    table.add(0x4702, answer);
    return table;
}

// With 1024-byte answers, 4 + 64 × 1024 = 65540 bytes exceed kMaxDocumentSize (65539) after the
// 64th 0x46, so one 0x45 and 64 0x46 are sent.
TEST(ReadLoops, ADriveThatNeverSaysNoMoreIsRefused) {
    {
        TestRegister kkt({}, endless_drive([](std::size_t) { return Bytes(1024, 0); }));
        EXPECT_EQ(read_tlv_document(kkt.link(), 1).error(), KktCommandError(WrongResponseLength{}));
        EXPECT_EQ(kkt.commands().size(), 1u + 64u) << "stops once more than a document holds has come";
    }
    {
        // Empty answers never grow the document, so only the request cap stops the loop: (65539 +
        // 3) / 4 = 16385 requests of 0x46 after the 0x45.
        TestRegister kkt({}, endless_drive([](std::size_t) { return Bytes{}; }));
        EXPECT_EQ(read_tlv_document(kkt.link(), 1).error(), KktCommandError(WrongResponseLength{}));
        EXPECT_EQ(kkt.commands().size(), 1u + kMaxReadRequests) << "empty answers are counted too";
    }
    {
        // 1000-byte answers of 0x47 pass kMaxRegistrationParamsSize (65535) at the 66th answer,
        // 66000 bytes, and the read fails the same way.
        TestRegister kkt({}, endless_drive([](std::size_t) { return Bytes(1000, 0); }));
        EXPECT_EQ(get_fiscalization_param(kkt.link(), 1).error(), KktCommandError(WrongResponseLength{}));
    }
}

TEST(ReadLoops, TheLargestDocumentIsRead) {
    // 4 header bytes, then 64 answers of 1023 bytes and one of 63: 65539 bytes, the most a record holds.
    TestRegister kkt({}, endless_drive([](std::size_t i) -> std::optional<Bytes> {
        if (i < 64) return Bytes(1023, 0);
        if (i == 64) return Bytes(63, 0);
        return std::nullopt;
    }));
    // Only success is checked: reaching exactly 65539 bytes is not refused, whether or not the
    // zero bytes parse as a document.
    auto read = read_tlv_document(kkt.link(), 1);
    ASSERT_TRUE(read) << read.error().debug_string();
}

TEST(GetFiscalizationParam, PayloadsAndAnswers) {
    TestRegister kkt;
    register_ffd105(kkt, false);
    // Registration 0 asks for the latest one, whose parameters must equal those the emulator
    // stored for its first registration.
    auto params = get_fiscalization_param(kkt.link(), 0);
    ASSERT_TRUE(params && *params);
    EXPECT_EQ(**params, kkt.state().archive.registrations.at(0).params);
    ASSERT_TRUE(get_fiscalization_param(kkt.link(), 3));
    // The payloads show the latest registration requested without a number byte (ff ff) and
    // registration 3 with it first (03 ff ff).
    EXPECT_EQ(kkt.payloads_of(0x4402), (std::vector<Bytes>{hex("ff ff"), hex("03 ff ff")}));
    EXPECT_EQ(get_fiscalization_param(kkt.link(), 3).value(), std::nullopt);

    // Reply class 4 to the 0x44 request fails the read with KktError{4}.
    kkt.reply(4, 0);
    EXPECT_EQ(get_fiscalization_param(kkt.link(), 1).error(), KktCommandError(KktError{4}));
    // With one request passed through to the emulator first, the class-3 reply lands on a later
    // request of the same read, and that failure is returned too.
    kkt.pass(1);
    kkt.reply(3, 0);
    EXPECT_EQ(get_fiscalization_param(kkt.link(), 1).error(), KktCommandError(KktError{3}));
}

TEST(ReadRegistrationReport, ARegistrationOrAChangeByTheReasonItCarries) {
    TestRegister kkt;
    register_ffd105(kkt, false);
    // Registration 1 is the first report and registration 2 the change with reason 4, so their
    // reports differ in type and code (1 and 11).
    reregister_ffd105(kkt, 4);
    auto first = read_registration_report(kkt.link(), 1);
    ASSERT_TRUE(first && *first);
    const auto& report = std::get<ffd2::FiscalReport>(std::get<ffd2::Document>(**first));
    EXPECT_EQ(report.code, 1u);
    EXPECT_EQ(report.kktRegId, "0000000001012345");
    auto second = read_fiscal_report(kkt.link(), 2);
    ASSERT_TRUE(second && *second);
    const auto& change = std::get<ffd2::FiscalReportCorrection>(std::get<ffd2::Document>(**second));
    EXPECT_EQ(change.code, 11u);
    EXPECT_EQ(change.correctionReasonCode, 4u);
    // Registration 3 does not exist, so the report is nothing, not an error.
    EXPECT_EQ(read_registration_report(kkt.link(), 3).value(), std::nullopt);
}

TEST(ReadRegistrationReport, Ffd12) {
    TestRegister kkt;
    ffd4::FiscalReport report;
    report.userInn = "7700000000";
    report.kktRegId = "1";
    auto d = transform::write_registration_report_ffd12(report);
    ASSERT_TRUE(fs_docs::send_registration(kkt.link(), d.begin, d.tlv, d.finish, true));
    ffd4::FiscalReportCorrection change;
    change.userInn = "7700000000";
    // FFD 1.2 carries its change reasons as a list; a non-empty one makes registration 2 a report
    // on changed registration.
    change.correctionReasonCodes = std::vector<std::uint32_t>{3};
    d = transform::write_reregistration_report_ffd12(change);
    ASSERT_TRUE(fs_docs::send_reregistration(kkt.link(), d.begin, d.tlv, d.finish, true));

    auto first = read_registration_report(kkt.link(), 1);
    ASSERT_TRUE(first && *first);
    EXPECT_EQ(std::get<ffd4::FiscalReport>(std::get<ffd4::Document>(**first)).documentFormatVersion, 4u);
    // With `known` 1 and the drive's latest at 2, the latest report is read, here the change.
    auto latest = read_latest_registration_report(kkt.link(), 1);
    ASSERT_TRUE(latest && *latest);
    EXPECT_EQ(std::get<ffd4::FiscalReportCorrection>(std::get<ffd4::Document>(**latest)).correctionReasonCodes,
              (std::vector<std::uint32_t>{3}));
    const auto before = kkt.commands().size();
    EXPECT_EQ(read_latest_registration_report(kkt.link(), 2).value(), std::nullopt);
    EXPECT_EQ(kkt.commands().size(), before + 1) << "only the validity is read";
}

// On a fresh register only 0x32 is sent, since there is no registration whose work mode 0x43 could
// give.
TEST(ReadOfflineMode, TheWorkModeOfTheLatestRegistration) {
    TestRegister kkt;
    EXPECT_EQ(read_offline_mode(kkt.link()).value(), false);
    EXPECT_EQ(kkt.commands(), std::vector<std::uint16_t>{0x3202});

    register_ffd105(kkt, true);
    EXPECT_EQ(read_offline_mode(kkt.link()).value(), true);
    // After one registration, 0x43 is asked for registration 1, whose report set offline mode.
    EXPECT_EQ(kkt.payloads_of(0x4302), std::vector<Bytes>{{0x01}});
    reregister_ffd105(kkt, 2);
    EXPECT_EQ(read_offline_mode(kkt.link()).value(), false);
    // The change report left offlineMode at its default, so the latest registration, 2, works with
    // the operator.
    EXPECT_EQ(kkt.payloads_of(0x4302).back(), Bytes{0x02});

    // The 0x32 request goes to the emulator, so the queued 38 bytes answer 0x43; byte 38 needs 39
    // bytes, so the answer is too short.
    kkt.pass(1);
    kkt.reply(0, 0, Bytes(38, 0xFF));
    EXPECT_EQ(read_offline_mode(kkt.link()).error(), KktCommandError(WrongResponseLength{}));
    // With nothing passed, the two bytes answer the first request instead, and that also fails as
    // WrongResponseLength.
    kkt.reply(0, 0, hex("1f 0c"));
    EXPECT_EQ(read_offline_mode(kkt.link()).error(), KktCommandError(WrongResponseLength{}));
}

TEST(Command0x50, PassedThrough) {
    TestRegister kkt;
    // The emulator answers 0x50 with "no data", so the result is nothing; the argument travels as
    // four little-endian bytes, 9 as 09 00 00 00.
    EXPECT_EQ(command_0x50(kkt.link(), 9).value(), std::nullopt);
    kkt.reply(0, 0, hex("01 02"));
    EXPECT_EQ(command_0x50(kkt.link(), 9).value(), hex("01 02"));
    kkt.reply(4, 0);
    EXPECT_EQ(command_0x50(kkt.link(), 9).error(), KktCommandError(KktError{4}));
    EXPECT_EQ(kkt.payloads_of(0x5002).front(), hex("09 00 00 00"));
}

}  // namespace
}  // namespace kkt_commands::fs::fs_archive
