/*
 * Tests the command layer. They cover the fiscal-drive answer check over all 256 codes and for
 * reply class 4, and the text and debug forms of each error variant. They also cover the payload
 * copy in make_fs_error, the range descriptors of split_in_chunks and the read time-out table
 * behind make_request. The expected texts are kept in a table of their own, so a changed message
 * in the module fails here. The last test runs execute over a pseudo-terminal whose far end has
 * been closed.
 */
#include "kkt_commands/command.hpp"

#include <gtest/gtest.h>

#include <map>

#include "kkt_commands/fs_answer_codes.hpp"
#include "platform/serial_transport.hpp"
#include "platform/test_pty.hpp"

namespace kkt_commands {
namespace {

using Bytes = std::vector<std::uint8_t>;
using kkt_session::Response;
using kkt_session::SessionError;

// The fiscal drive's answer codes with their texts.
const std::map<std::uint8_t, std::string> kExpectedMessages = {
        {0x01, "Неизвестная команда, неверный формат посылки или неизвестные параметры"},
        {0x02, "Неверное состояние ФН"},
        {0x03, "Ошибка ФН"},
        {0x04, "Ошибка КС"},
        {0x05, "Закончен срок эксплуатации ФН"},
        {0x06, "Архив ФН переполнен"},
        {0x07, "Неверные дата и/или время"},
        {0x08, "Нет запрошенных данных"},
        {0x09, "Некорректное значение параметра"},
        {0x0a, "Некорректная команда"},
        {0x0b, "Неразрешенные реквизиты"},
        {0x0c, "Дублирование данных"},
        {0x0d, "Отсутствуют данные, необходимые для корректного учета в ФН"},
        {0x0e, "Количество позиций в документе, превысило допустимый предел"},
        {0x10, "Превышение размеров TLV данных"},
        {0x11, "Нет транспортного соединения"},
        {0x12, "Исчерпан ресурс КС"},
        {0x14, "Исчерпан ресурс хранения"},
        {0x15, "Превышено время ожидания передачи"},
        {0x16, "Продолжительность смены более 24 часов"},
        {0x17, "Неверная разница во времени между 2 операциями"},
        {0x18, "Некорректный реквизит, переданный ККТ в ФН"},
        {0x19, "Некорректный реквизит с признаком продажи подакцизного товара"},
        {0x23, "Отрицательный ответ сервиса обновления ключей проверки КМ"},
        {0x24, "Неизвестный ответ сервиса обновления ключей проверки кодов проверки"},
        {0x32, "Запрещена работа с маркированным товарами"},
        {0x33, "Неверная последовательность команд группы Bx"},
        {0x34, "Работа с маркированными товарами временно заблокирована"},
        {0x35, "Переполнена таблица проверки кодов маркировки"},
        {0x3c, "В блоке TLV отсутствуют необходимые реквизиты"},
        {0x3e, "В реквизите 2007 содержится КМ, который ранее не проверялся в ФН"},
};

// Every byte value with reply class 0. Codes whose low seven bits are 0x00, 0x20 or 0x30 must
// pass, e.g. 0x80 and 0xB0. All others must fail with the masked code, the unchanged payload and
// the expected text. Masked codes missing from kExpectedMessages, such as 0x0F or 0x13, must give
// the unknown-code text.
TEST(CheckFsAnswer, EveryAnswerCodeWithAndWithoutBit7) {
    // A non-empty payload makes a missing or altered copy in the error visible.
    const Bytes payload{0xAB};
    for (int raw = 0; raw < 256; ++raw) {
        const auto code = static_cast<std::uint8_t>(raw);
        const auto masked = static_cast<std::uint8_t>(raw & 0x7F);
        auto checked = check_fs_answer(Response{0, code, payload});
        if (masked == 0x00 || masked == 0x20 || masked == 0x30) {
            EXPECT_TRUE(checked) << raw;
            continue;
        }
        // ASSERT rather than EXPECT, since the lines after it read the error.
        ASSERT_FALSE(checked) << raw;
        const auto* fs = checked.error().get<FiscalStorageError>();
        // get returns null when the error holds another variant, which would mean the code path
        // never reached FiscalStorageError.
        ASSERT_NE(fs, nullptr) << raw;
        EXPECT_EQ(fs->code, masked);
        EXPECT_EQ(fs->data, payload);
        // Codes with bit 7 set look up the same entry as without it, so 0x82 expects the text of
        // 0x02.
        const auto expected = kExpectedMessages.find(masked);
        EXPECT_EQ(fs->message, expected == kExpectedMessages.end() ? "ФН вернул неизвестный код ответа" : expected->second)
            << raw;
    }
}

// Class 4 skips the code test. The error keeps the raw code, bit 7 included, and takes its text
// from the link-message table. Codes 0x28, 0x00 and 0xA1 all get the catch-all text, even though
// 0x00 is a success code.
TEST(CheckFsAnswer, ReplyClass4IsTheRegistersLinkToItsDrive) {
    const std::tuple<std::uint8_t, std::string> cases[] = {
        {33, "Ошибка при ответе ФН: 0x21 - таймаут ответа ФН"},
        {34, "Ошибка при ответе ФН: 0x22 - ошибка контрольной суммы ответа ФН"},
        {35, "Ошибка при ответе ФН: 0x23 - ошибка длины ответа ФН"},
        {40, "Ошибка при ответе ФН: 0x28 - другая ошибка"},
        {0x00, "Ошибка при ответе ФН: 0x00 - другая ошибка"},          // even a success code
        {0xA1, "Ошибка при ответе ФН: 0xa1 - другая ошибка"},          // bit 7 kept
    };
    for (const auto& [code, text] : cases) {
        // The payload is given but not expected back; FiscalStorageResponseError keeps only code
        // and message.
        auto checked = check_fs_answer(Response{4, code, Bytes{1, 2, 3}});
        ASSERT_FALSE(checked);
        const auto* e = checked.error().get<FiscalStorageResponseError>();
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->code, code);
        // The text prints the code as two lower-case hex digits, so 0xA1 appears as 0xa1.
        EXPECT_EQ(checked.error().text(), text);
    }
}

// Only class 4 is special: class 3 passes with a success code and fails with 0x02, as class 0
// would.
TEST(CheckFsAnswer, OtherReplyClassesAreJudgedByTheCode) {
    EXPECT_TRUE(check_fs_answer(Response{3, 0x00, {}}));
    EXPECT_FALSE(check_fs_answer(Response{3, 0x02, {}}));
}

// One case per variant. KktError, WriteConfigError and PrinterError print their numbers in
// decimal, and the drive codes are in hex. The payload is shown as bracketed lower-case hex pairs,
// or [] when empty.
TEST(KktCommandError, TextsOfEveryVariant) {
    const std::pair<KktCommandError, std::string> cases[] = {
        {WrongResponseLength{}, "Ответ ККТ имеет неожиданный размер"},
        {SessionError(SessionError::Kind::Timeout), "Таймаут"},
        {SessionError::frame_parse_error("Ошибка длины пакета: ожидаемая длина (в заголовке) - 4, действительная - 3"),
         "Ошибка длины пакета: ожидаемая длина (в заголовке) - 4, действительная - 3"},
        {KktError{4}, "Ошибка ККТ (4)"},
        {KktError{255}, "Ошибка ККТ (255)"},
        {WriteConfigError{17}, "Ошибка при записи конфигурационного параметра (17)"},
        {make_fs_error(0x02, "Неверное состояние ФН", Bytes{1, 2}), "Неверное состояние ФН (0x02, [01 02])"},
        {make_fs_error(0x0F, "ФН вернул неизвестный код ответа", Bytes{}), "ФН вернул неизвестный код ответа (0x0f, [])"},
        {make_fs_error(0x03, "Ошибка ФН", Bytes{1, 10, 255}), "Ошибка ФН (0x03, [01 0a ff])"},
        {UnexpectedFiscalStorageResponse{0x0B}, "Неожиданный ответ ФН (0x0b)"},
        {FiscalStorageResponseError{0x21, "таймаут ответа ФН"}, "Ошибка при ответе ФН: 0x21 - таймаут ответа ФН"},
        {PrinterError{3}, "Ошибка принтера (3)"},
        {MarkingIsNotSupported{},
         "ККТ не поддерживает работу с маркированными товарами. Требуется обновить прошивку."},
    };
    // On a failure the debug form shows which variant was built.
    for (const auto& [error, text] : cases) EXPECT_EQ(error.text(), text) << error.debug_string();
}

// Each variant's name wraps its fields in decimal. The drive payload is a comma-separated decimal
// list, and SessionError wraps the session's own debug form.
TEST(KktCommandError, DebugFormNamesTheVariantAndItsFields) {
    const std::pair<KktCommandError, std::string> cases[] = {
        {WrongResponseLength{}, "WrongResponseLength"},
        {SessionError(SessionError::Kind::DeviceIsBusy), "SessionError(DeviceIsBusy)"},
        {KktError{4}, "KktError(4)"},
        {WriteConfigError{2}, "WriteConfigError(2)"},
        {make_fs_error(2, "Неверное состояние ФН", Bytes{1, 2}),
         "FiscalStorageError(FiscalStorageError { code: 2, message: \"Неверное состояние ФН\", data: [1, 2] })"},
        {UnexpectedFiscalStorageResponse{5}, "UnexpectedFiscalStorageResponse(5)"},
        {FiscalStorageResponseError{33, "таймаут ответа ФН"}, "FiscalStorageResponseError(33, \"таймаут ответа ФН\")"},
        {PrinterError{1}, "PrinterError(1)"},
        {MarkingIsNotSupported{}, "MarkingIsNotSupported"},
    };
    for (const auto& [error, text] : cases) EXPECT_EQ(error.debug_string(), text);
}

TEST(MakeFsError, CopiesThePayload) {
    Bytes payload{7, 8};
    const auto error = make_fs_error(0x0C, "Дублирование данных", payload);
    // Changing the caller's buffer after the call must not reach the error, so make_fs_error must
    // copy the span, not refer to it.
    payload[0] = 0;
    EXPECT_EQ(error, KktCommandError(FiscalStorageError{0x0C, "Дублирование данных", Bytes{7, 8}}));
}

TEST(SplitInChunks, RangeDescriptorsOfOffsetAndLength) {
    struct Case {
        std::uint16_t total, size;
        std::vector<Bytes> ranges;
    };
    // Each descriptor is offset then length, low byte first. 2500/1024 ends with offset 0x0800 =
    // 2048 and length 0x01C4 = 452, and 65535/32768 ends with 32767 bytes at 0x8000.
    const Case cases[] = {
        {2500, 1024, {{0x00, 0x00, 0x00, 0x04}, {0x00, 0x04, 0x00, 0x04}, {0x00, 0x08, 0xC4, 0x01}}},
        {1024, 1024, {{0x00, 0x00, 0x00, 0x04}}},
        {1, 1536, {{0x00, 0x00, 0x01, 0x00}}},
        {3072, 1536, {{0x00, 0x00, 0x00, 0x06}, {0x00, 0x06, 0x00, 0x06}}},
        {65535, 32768, {{0x00, 0x00, 0x00, 0x80}, {0x00, 0x80, 0xFF, 0x7F}}},
        {0, 1024, {}},
        {100, 0, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(split_in_chunks(c.total, c.size), c.ranges) << c.total << "/" << c.size;
    // A chunk size of 1 gives one range per byte, 65535 in all, the largest count a 16-bit total
    // allows.
    EXPECT_EQ(split_in_chunks(65535, 1).size(), 65535u);
}

// Every listed long read is tried, together with near misses. Some share a code with a listed
// entry in another class (0x2301, 0x0701, 0x5002), and one sits next to an entry (0x1502); all of
// these must get the 5 s default. Each request must also keep its command, its payload and the
// fixed 5 s write time-out.
TEST(ReadTimeoutOf, LongReadsAndTheDefault) {
    using std::chrono::seconds;
    const std::pair<std::uint16_t, seconds> cases[] = {
        {0x0702, seconds(16)}, {0x0302, seconds(16)}, {0xA302, seconds(16)}, {0x0502, seconds(16)},
        {0x1202, seconds(16)}, {0x1402, seconds(16)}, {0x1602, seconds(16)}, {0x1902, seconds(16)},
        {0x6002, seconds(16)}, {0x2302, seconds(15)}, {0x4201, seconds(15)}, {0x5001, seconds(30)},
        {0x3002, seconds(5)},  {0x2301, seconds(5)},  {0x0701, seconds(5)},  {0x5002, seconds(5)},
        {0x0202, seconds(5)},  {0x1502, seconds(5)},  {0x5101, seconds(5)},  {0x2003, seconds(5)},
    };
    for (auto [command, timeout] : cases) {
        const auto request = make_request(command, Bytes{1});
        EXPECT_EQ(request.read_timeout, timeout) << std::hex << command;
        EXPECT_EQ(request.write_timeout, seconds(5));
        EXPECT_EQ(request.command, command);
        EXPECT_EQ(request.payload, Bytes{1});
    }
    // The class goes in the low byte: class 0x02 with code 0x30 gives 0x3002.
    EXPECT_EQ(command_id(kFiscalDriveClass, 0x30), 0x3002);
    EXPECT_EQ(command_id(kRegisterClass, 0x7F), 0x7F01);
}

// A session is opened on the slave side of the pseudo-terminal, then the master is closed so the
// exchange fails at the I/O level. execute must return that failure as the SessionError variant of
// kind Io, not as another variant.
TEST(Execute, AFailedExchangeIsTheSessionErrorVariant) {
    platform::testing::Pty pty;
    auto session = kkt_session::Session::new_serial(pty.slave_path);
    auto open = session.open(std::chrono::seconds(5));
    ASSERT_TRUE(open);
    ::close(pty.master);  // the far end is gone: writing fails
    pty.master = -1;
    auto answer = execute(*open, command_id(kFiscalDriveClass, 0x30));
    ASSERT_FALSE(answer);
    const auto* session_error = answer.error().get<SessionError>();
    // On a failure the debug form names the variant that came instead.
    ASSERT_NE(session_error, nullptr) << answer.error().debug_string();
    EXPECT_EQ(session_error->kind(), SessionError::Kind::Io);
}

}  // namespace
}  // namespace kkt_commands
