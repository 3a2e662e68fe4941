// The records the emulated drive writes itself into its shift opening and closing reports: its
// warning flags, the shift's document and receipt counts, and what waits for the operator, in both
// formats, taken from its state as the commands left it.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <span>

#include "kkt_emulator/fs_documents.hpp"
#include "kkt_emulator/loopback_link.hpp"
#include "kkt_emulator/wire.hpp"

namespace kkt_emulator::detail_shift_reports_test {

using Link = testing::LoopbackLink;

constexpr std::uint16_t kStatus = 0x3002;
constexpr std::uint16_t kOpenShiftStart = 0x1102;
constexpr std::uint16_t kOpenShiftFinish = 0x1202;
constexpr std::uint16_t kCloseShiftStart = 0x1302;
constexpr std::uint16_t kCloseShiftFinish = 0x1402;
constexpr std::uint16_t kReceiptStart = 0x1502;
constexpr std::uint16_t kCorrectionStart = 0x1702;
constexpr std::uint16_t kReceiptFinish = 0x1602;
constexpr std::uint16_t kStateReportStart = 0x1802;
constexpr std::uint16_t kStateReportFinish = 0x1902;

constexpr std::uint32_t kEarlier = 1710487800;  // the time of the documents of an earlier shift

// A fiscalised drive working in `ffd` (2 or 4), its shift 3 closed, documents 9 (confirmed) and 10
// (not confirmed) from the shift before.
State fiscal_drive(std::uint8_t ffd) {
    State state;
    state.fs.life_phase = drive::kFiscalMode;
    state.fs_docs.ffd_current = ffd;
    state.fs.shift_number = 3;
    state.fs.last_document_number = 10;
    for (std::uint32_t number : {9u, 10u}) {
        StoredDocument document;
        document.type = 3;
        document.date_time = kEarlier + number;
        document.confirmed = number == 9;
        state.archive.documents[number] = document;
    }
    return state;
}

// The records of stored document `number`, by tag (each tag once in these documents).
std::map<std::uint16_t, Bytes> records_of(const State& state, std::uint32_t number) {
    const auto& tlv = state.archive.documents.at(number).tlv;
    EXPECT_GE(tlv.size(), 4u);
    std::map<std::uint16_t, Bytes> records;
    wire::for_each_record(std::span<const std::uint8_t>(tlv).subspan(4), [&](std::uint16_t tag, auto value, auto) {
        EXPECT_FALSE(records.contains(tag)) << tag;
        records[tag].assign(value.begin(), value.end());
    });
    return records;
}

Bytes u32_bytes(std::uint32_t v) {
    Bytes out;
    wire::u32(out, v);
    return out;
}

// Starts and finishes one document with `finish` as the finish parameters; its number.
std::uint32_t register_document(Link& kkt, std::uint16_t start, std::uint16_t finish_command, Bytes finish = {}) {
    EXPECT_EQ(kkt.ask(start).code, 0) << std::hex << start;
    EXPECT_EQ(kkt.ask(finish_command, std::move(finish)).code, 0) << std::hex << finish_command;
    return kkt.emulator.state().fs.last_document_number;
}

TEST(EmulatedShiftReports, CarryTheWarningsCountsAndBacklogOfTheDriveInBothFormats) {
    for (const std::uint8_t ffd : {2, 4}) {
        SCOPED_TRACE(static_cast<int>(ffd));
        Link kkt(fiscal_drive(ffd));
        kkt.emulator.edit([](State& s) {
            s.fs.warning_flags = drive::kReplaceUrgently | drive::kMemoryFull;
            s.marking.notifications.resize(2);
        });
        // Status byte 4: the warning flags.
        EXPECT_EQ(kkt.ask(kStatus).payload.at(4), 0x05);

        const auto opening = register_document(kkt, kOpenShiftStart, kOpenShiftFinish);
        ASSERT_EQ(opening, 11u);
        const auto opened = records_of(kkt.emulator.state(), opening);
        EXPECT_EQ(opened.at(1038), u32_bytes(4));
        EXPECT_EQ(opened.at(1050), Bytes{0});
        EXPECT_EQ(opened.at(1051), Bytes{1});
        EXPECT_EQ(opened.at(1052), Bytes{1});
        EXPECT_EQ(opened.at(1053), Bytes{0});
        for (const std::uint16_t closing_only : {1111, 1118, 1097, 1098, 2104}) {
            EXPECT_FALSE(opened.contains(closing_only)) << closing_only;
        }

        // A receipt, a correction receipt (operation type 1, 1.50) and a state report in the shift;
        // the operator confirms the opening.
        const Bytes receipt_finish{0x01, 0x96, 0x00, 0x00, 0x00, 0x00};
        register_document(kkt, kReceiptStart, kReceiptFinish, receipt_finish);
        register_document(kkt, kCorrectionStart, kReceiptFinish, receipt_finish);
        register_document(kkt, kStateReportStart, kStateReportFinish);
        kkt.emulator.edit([](State& s) {
            drive::confirm_document(s, 11);
            s.fs.warning_flags = drive::kResourceExhausted | drive::kOperatorTimeout;
        });

        const auto closing = register_document(kkt, kCloseShiftStart, kCloseShiftFinish);
        ASSERT_EQ(closing, 15u);
        const auto state = kkt.emulator.state();
        const auto closed = records_of(state, closing);
        EXPECT_EQ(closed.at(1038), u32_bytes(4));
        EXPECT_EQ(closed.at(1050), Bytes{1});
        EXPECT_EQ(closed.at(1051), Bytes{0});
        EXPECT_EQ(closed.at(1052), Bytes{0});
        EXPECT_EQ(closed.at(1053), Bytes{1});
        EXPECT_EQ(closed.at(1111), u32_bytes(5)) << "opening, two receipts, state report, closing";
        EXPECT_EQ(closed.at(1118), u32_bytes(2));
        EXPECT_EQ(closed.at(1097), u32_bytes(4)) << "10, 12, 13, 14; not the closing itself";
        EXPECT_EQ(closed.at(1098), u32_bytes(kEarlier + 10));
        if (ffd == 4) {
            EXPECT_EQ(closed.at(1209), Bytes{4});
            EXPECT_EQ(closed.at(2104), u32_bytes(2)) << "the marking notifications waiting";
        } else {
            EXPECT_FALSE(closed.contains(2104));
        }
        EXPECT_FALSE(state.fs.shift_open);
    }
}

TEST(EmulatedShiftReports, AClosingWithNothingWaitingHasACountAndNoTime) {
    State state = fiscal_drive(2);
    state.ofd.auto_confirm = true;
    state.archive.documents.at(10).confirmed = true;
    Link kkt(std::move(state));
    register_document(kkt, kOpenShiftStart, kOpenShiftFinish);
    const auto closed = records_of(kkt.emulator.state(), register_document(kkt, kCloseShiftStart, kCloseShiftFinish));
    EXPECT_EQ(closed.at(1097), u32_bytes(0));
    EXPECT_FALSE(closed.contains(1098));
    EXPECT_EQ(closed.at(1111), u32_bytes(2));
    EXPECT_EQ(closed.at(1118), u32_bytes(0));
    for (const std::uint16_t flag : {1050, 1051, 1052, 1053}) EXPECT_EQ(closed.at(flag), Bytes{0}) << flag;
}

// A shift made open in the state, its opening report not in the archive: counted from the time
// it opened.
TEST(EmulatedShiftReports, AShiftWithoutItsOpeningInTheArchiveCountsFromItsOpeningTime) {
    State state = fiscal_drive(2);
    state.fs.shift_open = true;
    state.fs_docs.shift_opened_at = kEarlier + 10;  // document 10 is of this shift, 9 is not
    Link kkt(std::move(state));
    const auto closed = records_of(kkt.emulator.state(), register_document(kkt, kCloseShiftStart, kCloseShiftFinish));
    EXPECT_EQ(closed.at(1111), u32_bytes(2));
    EXPECT_EQ(closed.at(1118), u32_bytes(1));
}

}  // namespace kkt_emulator::detail_shift_reports_test
