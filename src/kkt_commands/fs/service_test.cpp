// The drive's status and shift commands against the emulated register.

#include "kkt_commands/fs/service.hpp"

#include <gtest/gtest.h>

#include "kkt_commands/fs/shift.hpp"
#include "kkt_commands/test_register.hpp"
#include "util/time.hpp"

namespace kkt_commands::fs {
namespace {

using service::FfdVersions;
using service::FsValidity;
using shift::ShiftParams;
using shift::ShiftStatus;
using testing::Bytes;
using testing::hex;
using testing::TestRegister;

// A status answer: phase 3, receipt open with data, shift open, flags 0x08, last document
// 2024-03-05 10:30 (local time), number "1234" blank-padded, last document 0x01020304.
Bytes status_answer() {
    // The ten leading bytes are phase, current document, has-data flag, shift-open flag, warning
    // flags, then the date as year from 2000 (0x18 is 24), month, day, hour and minute, so p[6] is
    // the month byte.
    Bytes p = hex("03 03 01 01 08 18 03 05 0a 1e");
    // The 16 characters of the drive number fill bytes 10 to 25, which makes the whole answer 30
    // bytes long.
    for (char c : std::string_view("1234            ")) p.push_back(static_cast<std::uint8_t>(c));
    // Little-endian, so these four bytes decode to 0x01020304.
    p.insert(p.end(), {0x04, 0x03, 0x02, 0x01});
    return p;
}

TEST(GetFsStatus, DecodesEveryField) {
    TestRegister kkt;
    // reply(klass, code, payload) scripts the next answer in place of the emulator's own.
    kkt.reply(0, 0, status_answer());
    auto status = service::get_fs_status(kkt.link());
    ASSERT_TRUE(status) << status.error().debug_string();
    EXPECT_EQ(status->life_phase, 3);
    EXPECT_EQ(status->current_document, 3);
    EXPECT_TRUE(status->current_document_has_data);
    EXPECT_TRUE(status->shift_is_opened);
    EXPECT_EQ(status->warning_flags, 0x08);
    EXPECT_EQ(status->last_document_date_time, 1709623800u);  // 07:30 UTC (Moscow is UTC+3)
    EXPECT_EQ(status->fs_number, "1234");
    EXPECT_EQ(status->last_document_number, 0x01020304u);
    // The only request is command 0x30 in the drive's class, the low byte 0x02, with no payload;
    // the leading number counts up with each request, as the second request in CancelAndReset
    // carries 2.
    EXPECT_EQ(kkt.requests(), (std::vector<kkt_emulator::RequestFrame>{{1, 0x3002, {}}}));
}

// With nothing scripted, the emulator's fresh drive answers; its date reads as 0 rather than as an
// error.
TEST(GetFsStatus, AFreshDriveHasNoLastDocumentDate) {
    TestRegister kkt;
    auto status = service::get_fs_status(kkt.link());
    ASSERT_TRUE(status);
    EXPECT_EQ(status->life_phase, 1);
    EXPECT_EQ(status->last_document_date_time, 0u);
    EXPECT_EQ(status->fs_number, "9999078900012345");
}

TEST(GetFsStatus, AnswerOfAnotherLengthOrNoDate) {
    // One byte short of 30 and one byte over both fail on length, so the check is for exactly 30
    // bytes.
    for (std::size_t length : {29u, 31u}) {
        TestRegister kkt;
        auto p = status_answer();
        p.resize(length);
        kkt.reply(0, 0, p);
        auto status = service::get_fs_status(kkt.link());
        ASSERT_FALSE(status);
        EXPECT_EQ(status.error(), KktCommandError(WrongResponseLength{})) << length;
    }
    TestRegister kkt;
    auto p = status_answer();
    // An impossible date is not a length error: it surfaces as drive answer code 0x07, with the
    // whole answer as its data.
    p[6] = 13;  // month 13
    kkt.reply(0, 0, p);
    auto status = service::get_fs_status(kkt.link());
    ASSERT_FALSE(status);
    const auto* fs = status.error().get<FiscalStorageError>();
    ASSERT_NE(fs, nullptr);
    EXPECT_EQ(fs->code, 0x07);
    EXPECT_EQ(fs->data, p);
}

TEST(GetFsStatus, DriveRefusalIsTheAnswerCheckError) {
    TestRegister kkt;
    // Code 0x82 has bit 7 set, yet the text shows 0x02, so bit 7 is cleared before the message
    // lookup; the payload follows in hex.
    kkt.reply(0, 0x82, {1, 2});
    auto status = service::get_fs_status(kkt.link());
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().text(), "Неверное состояние ФН (0x02, [01 02])");
}

TEST(GetFsNumber, TheWholeAnswerTrimmed) {
    TestRegister kkt;
    // The default number is the whole answer; the scripted one, a blank, "77" and two blanks,
    // comes back trimmed at both ends.
    EXPECT_EQ(service::get_fs_number(kkt.link()).value(), "9999078900012345");
    kkt.reply(0, 0, hex("20 37 37 20 20"));
    EXPECT_EQ(service::get_fs_number(kkt.link()).value(), "77");
}

TEST(GetFsValidity, CountersMissingFromShortAnswersReadAsZero) {
    struct Case {
        Bytes answer;
        std::optional<FsValidity> expected;
    };
    // The first three bytes are year from 2000, month and day, so 1f 0c 1f is 2031-12-31 and
    // 1956430800 its midnight at UTC+3. The fourth and fifth bytes are the two counters and read
    // as zero when cut off; an all-zero date gives 0, and fewer than three bytes fail.
    const Case cases[] = {
        {hex("1f 0c 1f 05 02"), FsValidity{1956430800, 5, 2}},
        {hex("1f 0c 1f 05"), FsValidity{1956430800, 5, 0}},
        {hex("1f 0c 1f"), FsValidity{1956430800, 0, 0}},
        {hex("00 00 00 07 01"), FsValidity{0, 7, 1}},
        {hex("1f 0c"), std::nullopt},
    };
    for (const auto& c : cases) {
        TestRegister kkt;
        kkt.reply(0, 0, c.answer);
        auto validity = service::get_fs_validity(kkt.link());
        if (c.expected) {
            ASSERT_TRUE(validity) << validity.error().debug_string();
            EXPECT_EQ(*validity, *c.expected);
        } else {
            ASSERT_FALSE(validity);
            EXPECT_EQ(validity.error(), KktCommandError(WrongResponseLength{}));
        }
    }
    TestRegister kkt;
    // Without a scripted reply the emulator answers with counters 30 and 0.
    EXPECT_EQ(service::get_fs_validity(kkt.link()).value(), (FsValidity{1924894800, 30, 0}));  // 2030-12-31
}

TEST(GetFfdVersions, ADriveWithoutTheCommandGivesNothing) {
    struct Case {
        std::uint8_t klass, code;
        Bytes payload;
        std::optional<FfdVersions> expected;
    };
    // A missing first byte reads as 0 and a missing second byte as 1. Refusal code 0x01 (bit 7
    // ignored), or any reply class other than 0, means the drive lacks the command, which gives an
    // empty optional rather than an error.
    const Case cases[] = {
        {0, 0x00, {2, 4}, FfdVersions{2, 4}},
        {0, 0x00, {4}, FfdVersions{4, 1}},
        {0, 0x00, {}, FfdVersions{0, 1}},
        {0, 0x81, {}, std::nullopt},    // unknown command, bit 7 set
        {0, 0x01, {9}, std::nullopt},   // unknown command
        {3, 0x02, {}, std::nullopt},    // any reply class but 0, whatever the code
        {4, 0x00, {2, 4}, std::nullopt},
    };
    for (const auto& c : cases) {
        TestRegister kkt;
        kkt.reply(c.klass, c.code, c.payload);
        auto versions = service::get_ffd_versions(kkt.link());
        ASSERT_TRUE(versions) << versions.error().debug_string();
        EXPECT_EQ(*versions, c.expected) << int(c.klass) << "/" << int(c.code);
    }
    // In class 0, any other refusal code, here 0x02, is still an error.
    TestRegister kkt;
    kkt.reply(0, 0x02, {});
    auto refused = service::get_ffd_versions(kkt.link());
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().get<FiscalStorageError>(), nullptr);
}

TEST(CancelAndReset, RequestsAndTheirAnswerCheck) {
    TestRegister kkt;
    ASSERT_TRUE(service::cancel_document(kkt.link()));
    ASSERT_TRUE(service::reset_fiscal_storage(kkt.link()));
    // cancel_document sends command 0x06 with no payload; reset_fiscal_storage sends 0x60 with the
    // single byte 0x16.
    EXPECT_EQ(kkt.requests(), (std::vector<kkt_emulator::RequestFrame>{{1, 0x0602, {}}, {2, 0x6002, {0x16}}}));
    // Reply class 4 is a failure of the register's exchange with its drive, and it surfaces as
    // FiscalStorageResponseError, not as FiscalStorageError.
    kkt.reply(4, 0x21);
    auto failed = service::cancel_document(kkt.link());
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().get<FiscalStorageResponseError>(), nullptr);
}

TEST(GetShiftState, FiveBytesExactly) {
    TestRegister kkt;
    // The two numbers are little-endian u16 fields: 2a 01 is 0x012a, which is 298, and 07 00 is 7.
    kkt.reply(0, 0, hex("01 2a 01 07 00"));
    EXPECT_EQ(shift::get_shift_state(kkt.link()).value(), (ShiftParams{true, 298, 7}));
    kkt.reply(0, 0, hex("01 2a 01 07"));
    EXPECT_EQ(shift::get_shift_state(kkt.link()).error(), KktCommandError(WrongResponseLength{}));
    kkt.reply(0, 0, hex("00 2a 01 07 00 00"));
    EXPECT_EQ(shift::get_shift_state(kkt.link()).error(), KktCommandError(WrongResponseLength{}));
}

// A phase-3 drive whose open shift began opened_ago seconds before the real clock, so the emulator
// can judge the 24-hour limit; a nonzero open_document leaves a document open.
kkt_emulator::State drive_with_open_shift(std::uint8_t open_document, std::uint32_t opened_ago) {
    kkt_emulator::State state;
    state.fs.life_phase = 3;
    state.fs.shift_open = true;
    state.fs.shift_number = 4;
    state.fs.receipt_number = 1;
    state.fs.current_document = open_document;
    state.fs_docs.shift_opened_at = static_cast<std::uint32_t>(util::time::now_unix()) - opened_ago;
    return state;
}

TEST(GetShiftStatus, ClosedShiftIsReadFromTheStatusAlone) {
    TestRegister kkt;
    // The emulator's default drive has no open shift, so only the status is read.
    EXPECT_EQ(shift::get_shift_status(kkt.link()).value(), ShiftStatus::Closed);
    EXPECT_EQ(kkt.commands(), (std::vector<std::uint16_t>{0x3002}));
}

TEST(GetShiftStatus, OpenShiftIsProbedWithAReceiptThatIsCancelled) {
    TestRegister kkt(drive_with_open_shift(0, 3600));
    EXPECT_EQ(shift::get_shift_status(kkt.link()).value(), ShiftStatus::Opened);
    EXPECT_EQ(kkt.commands(), (std::vector<std::uint16_t>{0x3002, 0x1502, 0x0602}));
    EXPECT_EQ(kkt.state().fs.current_document, 0) << "the probe leaves no receipt open";
}

TEST(GetShiftStatus, ADocumentLeftOpenIsCancelledBeforeTheProbe) {
    TestRegister kkt(drive_with_open_shift(3, 3600));
    EXPECT_EQ(shift::get_shift_status(kkt.link()).value(), ShiftStatus::Opened);
    // The leading 0x0602 cancels document 3 before the probe.
    EXPECT_EQ(kkt.commands(), (std::vector<std::uint16_t>{0x3002, 0x0602, 0x1502, 0x0602}));
}

TEST(GetShiftStatus, AShiftPast24HoursIsExpired) {
    // Twenty-five hours after opening, the probe is refused with 0x16, which get_shift_status
    // reads as Expired.
    TestRegister kkt(drive_with_open_shift(0, 25 * 3600));
    EXPECT_EQ(shift::check_shift_expired(kkt.link()).value(), ShiftStatus::Expired);
    EXPECT_EQ(kkt.commands(), (std::vector<std::uint16_t>{0x3002, 0x1502, 0x0602}));
}

TEST(GetShiftStatus, TheCancelFollowsAFailedProbeAndItsOwnFailureIsDropped) {
    {
        TestRegister kkt(drive_with_open_shift(0, 60));
        // pass(1) lets the status read get its normal answer. The silenced probe then times out,
        // and the cancel is still sent.
        kkt.pass(1);
        kkt.silence();  // the probe times out
        auto status = shift::get_shift_status(kkt.link());
        ASSERT_FALSE(status);
        const auto* link = status.error().get<kkt_session::SessionError>();
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(link->kind(), kkt_session::SessionError::Kind::Timeout);
        EXPECT_EQ(kkt.commands(), (std::vector<std::uint16_t>{0x3002, 0x1502, 0x0602}));
    }
    {
        TestRegister kkt(drive_with_open_shift(0, 60));
        // pass(2) covers the status and the probe, so the scripted refusal hits the cancel, whose
        // failure is ignored.
        kkt.pass(2);
        kkt.reply(0, 0x02);  // the cancel refused: dropped
        EXPECT_EQ(shift::get_shift_status(kkt.link()).value(), ShiftStatus::Opened);
    }
    {
        TestRegister kkt(drive_with_open_shift(0, 60));
        kkt.pass(1);
        // 0x85 is neither a success nor 0x16 once bit 7 is cleared, so check_fs_answer turns it
        // into error code 0x05.
        kkt.reply(0, 0x85);  // the probe refused otherwise: the answer check's error
        auto status = shift::get_shift_status(kkt.link());
        ASSERT_FALSE(status);
        EXPECT_EQ(status.error().get<FiscalStorageError>()->code, 0x05);
    }
    {
        TestRegister kkt(drive_with_open_shift(3, 60));
        kkt.pass(1);
        // Here the scripted refusal hits the cancel of document 3, which ends the call before any
        // probe.
        kkt.reply(0, 0x02);  // the cancel of the open document refused: no probe
        ASSERT_FALSE(shift::get_shift_status(kkt.link()));
        EXPECT_EQ(kkt.commands(), (std::vector<std::uint16_t>{0x3002, 0x0602}));
    }
}

}  // namespace
}  // namespace kkt_commands::fs
