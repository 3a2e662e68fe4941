// The fiscal drive's marking commands.

#include "kkt_commands/fs/marking.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "kkt_commands/fs/fs_docs.hpp"
#include "kkt_commands/test_register.hpp"
#include "ofd_bodies/bodies.hpp"
#include "transform/ffd12_writer.hpp"
#include "util/crc.hpp"

namespace kkt_commands::fs::marking {
namespace {

namespace ffd4 = docs_parser::ffd4;
using testing::Bytes;
using testing::hex;
using testing::TestRegister;

// The outcome without its value.
template <class T>
std::expected<void, KktCommandError> drop(std::expected<T, KktCommandError> result) {
    // Keeps only the error, so that commands with different result types fit in one list of
    // callables.
    if (!result) return std::unexpected(std::move(result.error()));
    return {};
}

// An emulator state in which the register reports no marking support, so marking commands get
// reply class 3.
kkt_emulator::State without_marking() {
    kkt_emulator::State state;
    state.kkt.marking_supported = false;
    return state;
}

TEST(Marking, ARegisterWithoutMarkingAnswersWithClass3) {
    TestRegister kkt(without_marking());
    // Each entry pairs a name, printed on failure, with a call whose result drop has reduced to
    // success or error.
    const std::vector<std::pair<const char*, std::function<std::expected<void, KktCommandError>()>>> commands = {
        {"B1", [&] { return drop(send_marking_code(kkt.link(), 1, hex("61"))); }},
        {"B2", [&] { return drop(confirm_marking_code(kkt.link(), true)); }},
        {"B3", [&] { return command_0xb3(kkt.link()); }},
        {"B5", [&] { return drop(build_check_request(kkt.link(), {})); }},
        {"B6", [&] { return drop(pass_check_answer(kkt.link(), hex("01"))); }},
        {"B7", [&] { return send_marking_data(kkt.link(), 3, {}); }},
        {"BA", [&] { return drop(get_notification_status(kkt.link())); }},
        {"BB", [&] { return drop(read_notification(kkt.link())); }},
        {"BD", [&] { return command_0xbd(kkt.link()); }},
        {"BF", [&] { return drop(pass_notification_answer(kkt.link(), hex("01"))); }},
        {"D0", [&] { return drop(make_key_request(kkt.link())); }},
        {"D1", [&] { return drop(pass_key_answer(kkt.link(), hex("01"))); }},
        {"D3", [&] { return drop(command_0xd3(kkt.link(), 0)); }},
        {"D4", [&] { return drop(read_stored_notification(kkt.link(), 0)); }},
        {"D6", [&] { return command_0xd6(kkt.link(), std::nullopt); }},
        {"D7 0", [&] { return drop(get_key_update_status(kkt.link())); }},
    };
    for (const auto& [name, run] : commands) {
        auto result = run();
        // ASSERT stops the loop at the first unexpected success, since calling error() on a value
        // would be invalid.
        ASSERT_FALSE(result) << name;
        EXPECT_EQ(result.error(), KktCommandError(MarkingIsNotSupported{})) << name;
    }
    EXPECT_EQ(MarkingIsNotSupported{}, MarkingIsNotSupported{});
    EXPECT_EQ(KktCommandError(MarkingIsNotSupported{}).text(),
              "ККТ не поддерживает работу с маркированными товарами. Требуется обновить прошивку.");
    // 0xD7 with argument 1 is the exception to the class 3 rule: without marking support it
    // returns an empty optional, not an error.
    EXPECT_EQ(get_key_server_address(kkt.link()).value(), std::nullopt) << "0xD7 with 1: nothing, not an error";
}

// A class other than 0 becomes KktError before the answer's length is checked: class 4 with no
// payload does not give WrongResponseLength. Under class 0, code 0x32 reaches the answer check and
// becomes a FiscalStorageError carrying that code.
TEST(Marking, OtherReplyClassesAreRegisterErrorsBeforeTheAnswerCheck) {
    TestRegister kkt;
    kkt.reply(4, 0x00);
    EXPECT_EQ(send_marking_code(kkt.link(), 1, hex("61")).error(), KktCommandError(KktError{4}));
    kkt.reply(0, 0x32);
    EXPECT_EQ(command_0xb3(kkt.link()).error().get<FiscalStorageError>()->code, 0x32);
}

TEST(SendMarkingCode, PayloadAndAnswerLength) {
    TestRegister kkt;
    // The emulated drive answers a checked code with 0F 00.
    EXPECT_EQ(send_marking_code(kkt.link(), 1, hex("61 62 63")).value(), (std::array<std::uint8_t, 2>{0x0F, 0x00}));
    ASSERT_TRUE(send_marking_code(kkt.link(), 2, hex("61 62 63"), std::array<std::uint8_t, 2>{0x12, 0x34}));
    // The payload is the type byte, the code's length byte and the code. For type 2 the two parsed
    // bytes follow, so 3 code bytes plus 12 34 give seven bytes.
    EXPECT_EQ(kkt.payloads_of(0xB102), (std::vector<Bytes>{hex("01 03 61 62 63"), hex("02 03 61 62 63 12 34")}));
    // Three answer bytes where exactly two are required.
    kkt.reply(0, 0, hex("01 02 03"));
    EXPECT_EQ(send_marking_code(kkt.link(), 1, hex("61")).error(), KktCommandError(WrongResponseLength{}));
}

TEST(ConfirmMarkingCode, TheAnswerLengthFollowsTheChoice) {
    TestRegister kkt;
    // Accepting expects one answer byte, so an empty answer is a length error; rejecting expects
    // none, so one byte is a length error.
    kkt.reply(0, 0);
    EXPECT_EQ(confirm_marking_code(kkt.link(), true).error(), KktCommandError(WrongResponseLength{}));
    kkt.reply(0, 0);
    EXPECT_EQ(confirm_marking_code(kkt.link(), false).value(), std::nullopt);
    kkt.reply(0, 0, hex("07"));
    EXPECT_EQ(confirm_marking_code(kkt.link(), false).error(), KktCommandError(WrongResponseLength{}));
    // The emulated drive needs a code passed before it accepts one. Its answer byte 0x0F matches
    // the first byte of the 0xB1 result.
    ASSERT_TRUE(send_marking_code(kkt.link(), 1, hex("61")));
    EXPECT_EQ(confirm_marking_code(kkt.link(), true).value(), std::optional<std::uint8_t>(0x0F));
    // Four requests in order: accept, reject, reject, accept, each sent as a single byte 1 or 0.
    EXPECT_EQ(kkt.payloads_of(0xB202), (std::vector<Bytes>{{1}, {0}, {0}, {1}}));
}

TEST(CheckRequest, RecordsInTheirOrder) {
    // Each record is a little-endian tag, a little-endian length and the value: 2003 is d3 07,
    // length 01 00, then the status.
    EXPECT_EQ(check_request_payload(CheckRequest{.planningProductStatus = 1}), hex("d3 07 01 00 01"));
    // The 1291 container's length is 0x0b = 11: the 1293 record takes 5 bytes (value 01) and the
    // 1294 record takes 6 (1000 as e8 03). Each VLN value uses only the bytes it needs.
    EXPECT_EQ(check_request_payload(CheckRequest{.planningProductStatus = 2, .numerator = 1, .denominator = 1000}),
              hex("d3 07 01 00 02  0b 05 0b 00  0d 05 01 00 01  0e 05 02 00 e8 03"));
    EXPECT_EQ(check_request_payload(CheckRequest{
                  .planningProductStatus = 1, .quantity = 2.5, .measure = 0, .markingCodeMode = 0}),
              hex("d3 07 01 00 01  ff 03 02 00 01 19  3c 08 01 00 00  36 08 01 00 00"));
    EXPECT_EQ(check_request_payload(CheckRequest{.planningProductStatus = 1, .denominator = 256}),
              hex("d3 07 01 00 01  0b 05 06 00 0e 05 02 00 00 01"));
}

TEST(PassCheckAnswer, FurtherBytesUnlessTheDrivesCodeIs0x20) {
    TestRegister kkt;
    kkt.reply(0, 0x00, hex("03 aa bb"));
    // With answer code 0x00, the first byte 03 is the result and aa bb is the data.
    EXPECT_EQ(pass_check_answer(kkt.link(), hex("01")).value(), (MarkingAnswerResult{3, hex("aa bb")}));
    kkt.reply(0, 0xA0, hex("03 aa bb"));
    // 0xA0 with bit 7 cleared is 0x20, so only the result byte is kept.
    EXPECT_EQ(pass_check_answer(kkt.link(), hex("01")).value(), (MarkingAnswerResult{3, std::nullopt}));
    kkt.reply(0, 0x00, {});
    // 0xBF splits the answer the same way, so an empty answer has no result byte. Its request is
    // recorded under its own id, which is why 0xB6 shows only two payloads.
    EXPECT_EQ(pass_notification_answer(kkt.link(), hex("01")).error(), KktCommandError(WrongResponseLength{}));
    EXPECT_EQ(kkt.payloads_of(0xB602), (std::vector<Bytes>{hex("01"), hex("01")}));
}

TEST(MarkingData, TheThreeKinds) {
    // The 2007 container's length 0x16 = 22 adds up the four records: 6 for 2000, 5 for 2100, 6
    // for 2101 and 5 for 2110.
    EXPECT_EQ(code_marking_data({hex("30 31"), 2, "id", 1}),
              hex("d7 07 16 00  d0 07 02 00 30 31  34 08 01 00 02  35 08 02 00 69 64  3e 08 01 00 01"));
    EXPECT_EQ(code_marking_data({}), hex("d7 07 00 00"));

    ffd4::Receipt receipt;
    receipt.buyer = ffd4::Buyer{.buyerInn = "7700000000"};
    receipt.retailAddress = "Мск";
    receipt.taxationType = 1;
    receipt.userProperty = ffd4::UserProperty{"n", "v"};
    // The buyer's number keeps its 10 bytes with no padding. The address takes three bytes, one
    // per letter. taxationType 1 is written as the byte 02. The 1084 container's length of 10
    // covers two 5-byte records.
    EXPECT_EQ(receipt_marking_data(receipt),
              hex("cc 04 0a 00 37 37 30 30 30 30 30 30 30 30  f1 03 03 00 8c e1 aa  1f 04 01 00 02"
                  "  3c 04 0a 00 3d 04 01 00 6e 3e 04 01 00 76"));
    EXPECT_EQ(receipt_marking_data(ffd4::ReceiptCorrection{}), Bytes{});

    ffd4::Item item;
    item.name = "a";
    EXPECT_EQ(item_marking_data(item), hex("23 04 05 00 06 04 01 00 61"));

    TestRegister kkt;
    // send_marking_data puts the kind byte in front of the TLV unchanged.
    ASSERT_TRUE(send_marking_data(kkt.link(), 3, hex("f1 03 00 00")));
    EXPECT_EQ(kkt.payloads_of(0xB702), std::vector<Bytes>{hex("03 f1 03 00 00")});
}

Bytes pattern(std::size_t size) {
    Bytes bytes(size);
    // Byte i is i*7+1 truncated to 8 bits, so a block at a wrong offset or in a wrong order shows
    // up as a content mismatch.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return bytes;
}

// A drive holding one notification of `size` bytes for the marking system.
kkt_emulator::State waiting_notification(std::size_t size) {
    kkt_emulator::State state;
    state.marking.notifications.push_back({4, 0, pattern(size)});
    return state;
}

constexpr std::uint16_t kBegin = 0xBB02;
constexpr std::uint16_t kBlock = 0xBC02;
constexpr std::uint16_t kCancel = 0xBD02;
constexpr std::uint16_t kEnd = 0xBE02;
constexpr std::uint16_t kReceipt = 0xBF02;
using Commands = std::vector<std::uint16_t>;

// Each 0xBC payload is a two-byte offset and a two-byte length, both little-endian. For 3500 bytes
// the blocks start at 0, 1536 and 3072 (0x0c00), and the last is 3500 - 3072 = 428 = 0x01ac bytes
// long. Size 1537 leaves a second block of one byte at 0x0600. Size 0 sends no block at all, only
// the begin and the end.
TEST(ReadNotification, BlocksOfAtMost1536BytesBetweenBeginAndEnd) {
    struct Case {
        std::size_t size;
        std::vector<Bytes> blocks;
    };
    const Case cases[] = {
        {0, {}},
        {1, {hex("00 00 01 00")}},
        {1536, {hex("00 00 00 06")}},
        {1537, {hex("00 00 00 06"), hex("00 06 01 00")}},
        {3500, {hex("00 00 00 06"), hex("00 06 00 06"), hex("00 0c ac 01")}},
    };
    for (const auto& c : cases) {
        TestRegister kkt(waiting_notification(c.size));
        auto notification = read_notification(kkt.link());
        ASSERT_TRUE(notification) << c.size << ": " << notification.error().debug_string();
        EXPECT_EQ(*notification, pattern(c.size)) << c.size;
        Commands expected{kBegin};
        expected.insert(expected.end(), c.blocks.size(), kBlock);
        expected.push_back(kEnd);
        EXPECT_EQ(kkt.commands(), expected) << c.size;
        EXPECT_EQ(kkt.payloads_of(kBlock), c.blocks) << c.size;
        // The begin and the end each carry an empty payload.
        EXPECT_EQ(kkt.payloads_of(kBegin), std::vector<Bytes>{Bytes{}});
        EXPECT_EQ(kkt.payloads_of(kEnd), std::vector<Bytes>{Bytes{}});
        // Once the end is done, the emulator marks the notification as read and waits for its
        // receipt.
        EXPECT_TRUE(kkt.state().marking.notification_read) << "read out, the answer due";
    }
}

TEST(ReadNotification, ABeginOfAnotherLengthThanTwoBytesEndsIt) {
    // Begin answers of 1 byte, 3 bytes and none all fail the exact two-byte rule, and nothing
    // follows them: no block, no end, no 0xBD.
    for (const auto& answer : {hex("05"), hex("05 00 00"), Bytes{}}) {
        TestRegister kkt(waiting_notification(5));
        kkt.reply(0, 0, answer);
        EXPECT_EQ(read_notification(kkt.link()).error(), KktCommandError(WrongResponseLength{})) << answer.size();
        EXPECT_EQ(kkt.commands(), Commands{kBegin}) << answer.size();
    }
}

// The class rule holds for the begin only; a failed block, and only a failed block, is followed by
// 0xBD, whose own outcome never replaces the block's error.
TEST(ReadNotification, FailuresAndWhatFollowsThem) {
    using kkt_session::SessionError;
    struct Case {
        const char* name;
        int passed;  // requests answered as usual before the faults
        std::vector<kkt_emulator::Fault> faults;
        Commands commands;
        std::function<bool(const KktCommandError&)> error;
    };
    // Builds a fault that replaces one reply with the given class, code and payload.
    auto fault = [](std::uint8_t klass, std::uint8_t code, Bytes payload = {}) {
        return kkt_emulator::Fault{kkt_emulator::FaultKind::reply, 0, {}, false, {0, klass, code, std::move(payload)}};
    };
    // A fault with no reply at all, so the session itself reports the error.
    const kkt_emulator::Fault silence{kkt_emulator::FaultKind::silence};
    auto fs_code = [](std::uint8_t code) {
        return [code](const KktCommandError& e) {
            return e.get<FiscalStorageError>() && e.get<FiscalStorageError>()->code == code;
        };
    };
    // passed counts the requests answered normally before the faults. With 3500 bytes there are
    // three blocks, so passing 2 lets the begin and the first block through, and passing 4 reaches
    // the end. The link-down case gives class 4 with code 0x21 to the first block: it is judged by
    // that code, so the error is FiscalStorageResponseError, not KktError.
    const Case cases[] = {
        {"begin refused", 0, {fault(0, 0x02)}, {kBegin}, fs_code(0x02)},
        {"begin without marking", 0, {fault(3, 0)}, {kBegin},
         [](const KktCommandError& e) { return e == KktCommandError(MarkingIsNotSupported{}); }},
        {"begin of another class", 0, {fault(5, 0, hex("05 00"))}, {kBegin},
         [](const KktCommandError& e) { return e == KktCommandError(KktError{5}); }},
        {"second of three blocks refused", 2, {fault(0, 0x03)}, {kBegin, kBlock, kBlock, kCancel}, fs_code(0x03)},
        {"second block refused, and the cancel too", 2, {fault(0, 0x03), fault(0, 0x05)},
         {kBegin, kBlock, kBlock, kCancel}, fs_code(0x03)},
        {"second block lost on the link, the cancel too", 2, {silence, silence}, {kBegin, kBlock, kBlock, kCancel},
         [](const KktCommandError& e) { return e.get<SessionError>() != nullptr; }},
        {"block with the register's link to the drive down", 1, {fault(4, 0x21)}, {kBegin, kBlock, kCancel},
         [](const KktCommandError& e) { return e.get<kkt_commands::FiscalStorageResponseError>() != nullptr; }},
        {"end refused", 4, {fault(0, 0x02)}, {kBegin, kBlock, kBlock, kBlock, kEnd}, fs_code(0x02)},
    };
    for (const auto& c : cases) {
        TestRegister kkt(waiting_notification(3500));
        // Lets the first requests through to the emulator before the queued faults take over.
        kkt.pass(c.passed);
        for (const auto& f : c.faults) kkt.emulator.inject(f);
        auto result = read_notification(kkt.link());
        ASSERT_FALSE(result) << c.name;
        EXPECT_TRUE(c.error(result.error())) << c.name << ": " << result.error().debug_string();
        EXPECT_EQ(kkt.commands(), c.commands) << c.name;
    }
}

// The begin goes to the emulator and gives length 2. The single block then succeeds under class 3
// because its answer code is 0, and its payload aa bb replaces the emulated content. The end,
// class 5 with code 0x80, succeeds because bit 7 cleared leaves 0.
TEST(ReadNotification, BlocksAndTheEndGoByTheAnswerCodeWhateverTheClass) {
    TestRegister kkt(waiting_notification(2));
    kkt.pass(1);
    kkt.reply(3, 0x00, hex("aa bb"));
    kkt.reply(5, 0x80);
    auto notification = read_notification(kkt.link());
    ASSERT_TRUE(notification) << notification.error().debug_string();
    EXPECT_EQ(*notification, hex("aa bb"));
    EXPECT_EQ(kkt.commands(), (Commands{kBegin, kBlock, kEnd}));
}

// Besides 0x00 and 0x30, code 0x80 also gives Data, since bit 7 is cleared first. With 0x20 only
// the first byte counts, even when more bytes follow. An empty payload is a length error under
// either code. Classes 3 and 5 are rejected before the code is looked at.
TEST(SendNotificationReceipt, DataIsTheWholeAnswerCodeItsFirstByte) {
    using Answer = NotificationReceiptAnswer;
    struct Case {
        const char* name;
        std::uint8_t klass, code;
        Bytes payload;
        std::expected<Answer, KktCommandError> result;
    };
    const Case cases[] = {
        {"records", 0, 0x00, hex("d6 07 01 00 01"), Answer{Answer::Data{hex("d6 07 01 00 01")}}},
        {"0x30", 0, 0x30, hex("01"), Answer{Answer::Data{hex("01")}}},
        {"bit 7 set", 0, 0x80, hex("00 02"), Answer{Answer::Data{hex("00 02")}}},
        {"0x20", 0, 0x20, hex("05"), Answer{Answer::Code{5}}},
        {"0xA0", 0, 0xA0, hex("05"), Answer{Answer::Code{5}}},
        {"0x20 with more", 0, 0x20, hex("05 06 07"), Answer{Answer::Code{5}}},
        {"empty", 0, 0x00, {}, std::unexpected(KktCommandError(WrongResponseLength{}))},
        {"empty after 0x20", 0, 0x20, {}, std::unexpected(KktCommandError(WrongResponseLength{}))},
        {"no marking", 3, 0x00, hex("05"), std::unexpected(KktCommandError(MarkingIsNotSupported{}))},
        {"another class", 5, 0x00, hex("05"), std::unexpected(KktCommandError(KktError{5}))},
    };
    const Bytes receipt = hex("4e 52 43 01 04 00 00 00 00");
    for (const auto& c : cases) {
        TestRegister kkt;
        kkt.reply(c.klass, c.code, c.payload);
        EXPECT_EQ(send_notification_receipt(kkt.link(), receipt), c.result) << c.name;
        // Every case sends exactly one request, and its payload is the receipt as given.
        EXPECT_EQ(kkt.requests().size(), 1u) << c.name;
        EXPECT_EQ(kkt.payloads_of(kReceipt), std::vector<Bytes>{receipt}) << c.name;
    }
    TestRegister kkt;
    // 0x14 is none of 0x00, 0x20 or 0x30, so it comes back as a drive error with that code.
    kkt.reply(0, 0x14, hex("01"));
    auto refused = send_notification_receipt(kkt.link(), receipt);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().get<FiscalStorageError>()->code, 0x14);
    EXPECT_EQ(KktCommandError(WrongResponseLength{}).text(), "Ответ ККТ имеет неожиданный размер");
}

// The emulated drive takes only the receipt of the notification read out, and answers a refusal
// with code 0x20 and the refusal's byte.
TEST(SendNotificationReceipt, TheEmulatedDriveChecksTheNotificationsNumber) {
    // The emulator holds notifications 4 and 5, and reading gives number 4.
    kkt_emulator::State state;
    state.marking.notifications.push_back({4, 0, ofd_bodies::notification(4, hex("01"))});
    state.marking.notifications.push_back({5, 0, ofd_bodies::notification(5, hex("02"))});
    TestRegister kkt(state);
    ASSERT_TRUE(read_notification(kkt.link()));
    // A receipt for 5 while 4 is read out is refused with 0x09, and both notifications stay
    // stored.
    auto foreign = send_notification_receipt(kkt.link(), ofd_bodies::notification_receipt(5, 0, {}));
    ASSERT_FALSE(foreign);
    EXPECT_EQ(foreign.error().get<FiscalStorageError>()->code, 0x09);
    EXPECT_EQ(kkt.state().marking.notifications.size(), 2u);

    Bytes records;
    ofd_bodies::append_record_u8(records, 2006, 1);
    // The receipt for 4 is taken, and the drive's answer is its 2006 record.
    EXPECT_EQ(send_notification_receipt(kkt.link(), ofd_bodies::notification_receipt(4, 0, records)).value(),
              NotificationReceiptAnswer{NotificationReceiptAnswer::Data{hex("d6 07 01 00 01")}});
    ASSERT_TRUE(read_notification(kkt.link()));
    // Passing 7 as the receipt's second argument makes the emulated drive refuse with 0x20 and the
    // byte 7. Notification 5 is removed all the same.
    EXPECT_EQ(send_notification_receipt(kkt.link(), ofd_bodies::notification_receipt(5, 7, records)).value(),
              NotificationReceiptAnswer{NotificationReceiptAnswer::Code{7}});
    EXPECT_TRUE(kkt.state().marking.notifications.empty()) << "a refusal answers the notification too";
}

TEST(Notifications, StatusOfThirteenBytes) {
    TestRegister kkt;
    // Status 01, unsent count 0x0002, first number 9 in four little-endian bytes, five bytes that
    // become first_unsent_time, and last byte 0x77.
    kkt.reply(0, 0, hex("01 02 00 09 00 00 00 18 03 05 0a 1e 77"));
    EXPECT_EQ(get_notification_status(kkt.link()).value(), (MarkingNotificationStatus{1, 2, 9, 1709623800, 0x77}));
    // Twelve bytes, checked through the get_marking_status alias.
    kkt.reply(0, 0, Bytes(12, 0));
    EXPECT_EQ(get_marking_status(kkt.link()).error(), KktCommandError(WrongResponseLength{}));
}

TEST(StoredNotifications, ExportCommands) {
    TestRegister kkt;
    // Code 0x08 to 0xD4 means no data, so the result is empty and no 0xD5 is sent.
    kkt.reply(0, 0x08);
    EXPECT_EQ(read_stored_notification(kkt.link(), 1).value(), std::nullopt);
    EXPECT_EQ(kkt.commands(), std::vector<std::uint16_t>{0xD402}) << "no block after no data";

    // A length of 3 and number 7, both little-endian; then a single 0xD5 answer supplies the three
    // bytes.
    kkt.reply(0, 0, hex("03 00 07 00 00 00"));
    kkt.reply(0, 0, hex("aa bb cc"));
    EXPECT_EQ(read_export_notification(kkt.link(), 1).value(), (StoredNotification{7, hex("aa bb cc")}));
    kkt.reply(0, 0, hex("03 00 07 00 00"));
    EXPECT_EQ(read_stored_notification(kkt.link(), 1).error(), KktCommandError(WrongResponseLength{}));

    // remaining 2 as u16, second 5 as u32, third 1 as u16, fourth 9 as u32, little-endian in that
    // order. The argument 4 is the only payload byte.
    kkt.reply(0, 0, hex("02 00 05 00 00 00 01 00 09 00 00 00"));
    EXPECT_EQ(begin_notification_export(kkt.link(), 4).value(), (NotificationExportInfo{2, 5, 1, 9}));
    EXPECT_EQ(kkt.payloads_of(0xD302), std::vector<Bytes>{{4}});
    kkt.reply(0, 0, Bytes(11, 0));
    EXPECT_EQ(command_0xd3(kkt.link(), 4).error(), KktCommandError(WrongResponseLength{}));

    kkt.reply(0, 0);
    ASSERT_TRUE(confirm_notification_export(kkt.link(), 0x01020304, 0xBEEF));
    kkt.reply(0, 0);
    ASSERT_TRUE(command_0xd6(kkt.link(), std::nullopt));
    // A confirmation sends 01, the number as 04 03 02 01 and the checksum as ef be, little-endian;
    // no confirmation sends only 00.
    EXPECT_EQ(kkt.payloads_of(0xD602), (std::vector<Bytes>{hex("01 04 03 02 01 ef be"), hex("00")}));
    // The first two bytes are skipped; bytes 2 to 5 give 0x2a = 42.
    kkt.reply(0, 0, hex("10 00 2a 00 00 00"));
    EXPECT_EQ(get_notification_to_confirm(kkt.link()).value(), 42u);
    kkt.reply(0, 0, hex("10 00 2a 00 00"));
    EXPECT_EQ(get_notification_to_confirm(kkt.link()).error(), KktCommandError(WrongResponseLength{}));
}

TEST(KeyUpdate, RequestAnswerAndStatus) {
    TestRegister kkt;
    auto request = make_key_request(kkt.link());
    ASSERT_TRUE(request);
    // The emulated key request starts with 4b 45 59.
    EXPECT_EQ(Bytes(request->begin(), request->begin() + 3), hex("4b 45 59"));
    const std::tuple<std::uint8_t, Bytes, std::optional<std::uint8_t>> answers[] = {
        {0x00, {}, 0}, {0x30, {}, 1}, {0xB0, {}, 1}, {0x20, hex("05 06"), 5}, {0x20, {}, std::nullopt},
    };
    for (const auto& [code, payload, status] : answers) {
        kkt.reply(0, code, payload);
        auto passed = pass_key_answer(kkt.link(), hex("01"));
        if (status) EXPECT_EQ(passed.value(), *status) << int(code);
        else EXPECT_EQ(passed.error(), KktCommandError(WrongResponseLength{}));
    }
    // 0x23 is a drive error with its own message, not a status.
    kkt.reply(0, 0x23);
    EXPECT_EQ(pass_key_answer(kkt.link(), hex("01")).error().get<FiscalStorageError>()->message,
              "Отрицательный ответ сервиса обновления ключей проверки КМ");

    EXPECT_EQ(get_key_server_address(kkt.link()).value(), std::optional<std::string>("keys.example.test:7777"));
    EXPECT_EQ(get_key_update_status(kkt.link()).value(), 0);
    // The address request sends argument 1 and the status request sends 0, in call order.
    EXPECT_EQ(kkt.payloads_of(0xD702), (std::vector<Bytes>{{1}, {0}}));
    // Answer code 0x81 gives an empty address, not an error.
    kkt.reply(0, 0x81);
    EXPECT_EQ(get_key_server_address(kkt.link()).value(), std::nullopt);
    // 129 bytes exceeds the 128 limit, and an empty answer falls below 1.
    kkt.reply(0, 0, Bytes(129, 'a'));
    EXPECT_EQ(get_key_server_address(kkt.link()).error(), KktCommandError(WrongResponseLength{}));
    kkt.reply(0, 0, {});
    EXPECT_EQ(get_key_server_address(kkt.link()).error(), KktCommandError(WrongResponseLength{}));
    // The invalid byte ff becomes U+FFFD, encoded as EF BF BD, in the returned string.
    kkt.reply(0, 0, hex("61 ff 62"));
    EXPECT_EQ(get_key_server_address(kkt.link()).value(), std::optional<std::string>("a\xEF\xBF\xBD" "b"));
    kkt.reply(0, 0, {});
    EXPECT_EQ(get_key_update_status(kkt.link()).error(), KktCommandError(WrongResponseLength{}));
    // Reply class 3 through command_0xd7 itself, not through its wrappers.
    kkt.reply(3, 0);
    EXPECT_EQ(command_0xd7(kkt.link(), 0).error(), KktCommandError(MarkingIsNotSupported{}));
}

// A receipt with a marked item, assembled item by item: the code checked and accepted, the marking
// data passed, the receipt registered; the drive then has a notification for the marking system.
TEST(MarkingFlow, AMarkedSaleLeavesANotificationThatTheMarkingSystemAnswers) {
    TestRegister kkt;
    ffd4::FiscalReport registration;
    registration.userInn = "7700000000";
    registration.kktRegId = "1";
    // Registration with the marking sign set, followed by an open shift, so the drive will accept
    // marking commands and the receipt.
    registration.markingSign = true;
    auto d = transform::write_registration_report_ffd12(registration);
    ASSERT_TRUE(fs_docs::send_registration(kkt.link(), d.begin, d.tlv, d.finish, true));
    d = transform::write_open_shift_ffd12(ffd4::OpenShift{});
    ASSERT_TRUE(fs_docs::send_open_shift(kkt.link(), d.begin, d.tlv, d.finish));

    const Bytes code = hex("30 31 30 34 36 30 30 34 33 39 39 33 30 30 31");
    // The check comes before the receipt, in this order: 0xB1, 0xB5, 0xB6 with an answer built by
    // ofd_bodies, then 0xB2 accepting the code.
    ASSERT_TRUE(send_marking_code(kkt.link(), 2, code, std::array<std::uint8_t, 2>{0, 0}));
    auto request = build_check_request(kkt.link(), CheckRequest{.planningProductStatus = 1});
    ASSERT_TRUE(request);
    ASSERT_TRUE(pass_check_answer(kkt.link(), ofd_bodies::code_check_answer(code, false, {})));
    ASSERT_TRUE(confirm_marking_code(kkt.link(), true));

    ffd4::Item item;
    item.name = "Обувь";
    item.sum = 100000;
    ffd4::Receipt receipt;
    receipt.operationType = 1;
    receipt.totalSum = 100000;
    d = transform::write_receipt_ffd12(receipt);
    ASSERT_TRUE(fs_docs::begin_receipt(kkt.link()));
    // Inside the open receipt the order is: code data (kind 1), item data (kind 2), the item,
    // receipt data (kind 3), document data, and finally the finish.
    ASSERT_TRUE(send_marking_data(kkt.link(), 1, code_marking_data({code, 2, std::nullopt, 1})));
    ASSERT_TRUE(send_marking_data(kkt.link(), 2, item_marking_data(item)));
    ASSERT_TRUE(fs_docs::send_item(kkt.link(), item));
    ASSERT_TRUE(send_marking_data(kkt.link(), 3, receipt_marking_data(receipt)));
    ASSERT_TRUE(fs_docs::send_document_data(kkt.link(), d.tlv));
    ASSERT_TRUE(fs_docs::finish_receipt(kkt.link(), d.finish));

    auto status = get_notification_status(kkt.link());
    ASSERT_TRUE(status);
    EXPECT_EQ(status->unsent_count, 1);
    auto notification = read_notification(kkt.link());
    ASSERT_TRUE(notification);
    const auto body = ofd_bodies::parse_notification(*notification);
    ASSERT_TRUE(body);
    EXPECT_EQ(body->number, status->first_unsent_number);
    // The content starts with the document number as four little-endian bytes. Registration and
    // shift opening came first, so the receipt is document 3.
    EXPECT_EQ(Bytes(body->content.begin(), body->content.begin() + 4), hex("03 00 00 00")) << "of document 3";
    Bytes flags;
    ofd_bodies::append_record_u8(flags, 2106, 1);
    auto answer = send_notification_receipt(kkt.link(), ofd_bodies::notification_receipt(body->number, 0, flags));
    ASSERT_TRUE(answer) << answer.error().debug_string();
    // The drive's answer is the 2106 record passed in the receipt.
    EXPECT_EQ(*answer, NotificationReceiptAnswer{NotificationReceiptAnswer::Data{flags}});
    EXPECT_EQ(get_notification_status(kkt.link())->unsent_count, 0);

    // Once the marking system has answered, the same bytes are kept for export. The notification
    // 0xD6 with 0 reports is the one just read.
    auto stored = read_stored_notification(kkt.link(), 0);
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ((*stored)->bytes, *notification);
    EXPECT_EQ(get_notification_to_confirm(kkt.link()).value(), (*stored)->number);
    // Confirmed with the checksum of its bytes 0-1 and 4 on.
    const std::span<const std::uint8_t> bytes((*stored)->bytes);
    // The second argument carries on the CRC of bytes 0 and 1. The checksum therefore covers bytes
    // 0 to 1, then 4 to the end, skipping bytes 2 and 3.
    const auto checksum = util::crc16_ccitt_false(bytes.subspan(4), util::crc16_ccitt_false(bytes.first(2)));
    ASSERT_TRUE(confirm_notification_export(kkt.link(), (*stored)->number, checksum));
    EXPECT_EQ(read_stored_notification(kkt.link(), 0).value(), std::nullopt);

    // With the receipt closed, item data that no code has preceded is out of sequence, and the
    // drive refuses it with 0x33.
    EXPECT_EQ(send_marking_data(kkt.link(), 2, item_marking_data(item)).error().get<FiscalStorageError>()->code, 0x33)
        << "an item's data without its code first is out of sequence";
}

}  // namespace
}  // namespace kkt_commands::fs::marking
