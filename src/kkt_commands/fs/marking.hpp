#pragma once
// The fiscal drive's marking commands: checking product marking codes (0xB1 to 0xB3), the request
// to the marking system and its answer (0xB5, 0xB6), the marking data of a receipt assembled item
// by item (0xB7), notifications for the marking system (0xBA to 0xBF), stored notifications for
// export (0xD3 to 0xD6) and the update of the keys that check codes (0xD0, 0xD1, 0xD7).
//
// A register without marking support answers with reply class 3: MarkingIsNotSupported. Any
// other reply class but 0 is KktError; answers of class 0 go through check_fs_answer.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "docs_parser/ffd4/items.hpp"
#include "docs_parser/ffd4/receipt.hpp"
#include "kkt_commands/error.hpp"
#include "kkt_session/session.hpp"

namespace kkt_commands::fs::marking {

// Blocks of a notification read.
inline constexpr std::uint16_t kNotificationBlockSize = 1536;

// The parameters of a code check request (0xB5). Fields are written in this order, each when
// given; the planned status always.
struct CheckRequest {
    std::uint8_t planningProductStatus = 0;  // 2003
    std::optional<double> quantity;          // 1023
    std::optional<std::uint8_t> measure;     // 2108
    std::optional<std::uint64_t> numerator;  // 1291 / 1293
    std::optional<std::uint64_t> denominator;  // 1291 / 1294; 1291 is written when either is given
    std::optional<std::uint8_t> markingCodeMode;  // 2102
};

// The drive's result of a marking system's answer (0xB6, 0xBF): its result byte, and the bytes
// after it unless the drive's answer code was 0x20.
struct MarkingAnswerResult {
    std::uint8_t result = 0;
    std::optional<std::vector<std::uint8_t>> data;

    friend bool operator==(const MarkingAnswerResult&, const MarkingAnswerResult&) = default;
};

// The drive's answer to the marking system's receipt of a notification (0xBF), one of two kinds.
struct NotificationReceiptAnswer {
    // The drive took the receipt: its whole answer payload, TLV records from the first byte.
    struct Data {
        std::vector<std::uint8_t> bytes;
        friend bool operator==(const Data&, const Data&) = default;
    };
    // The drive's answer code (bit 7 cleared) was 0x20: only the payload's first byte.
    struct Code {
        std::uint8_t code = 0;
        friend bool operator==(const Code&, const Code&) = default;
    };

    std::variant<Data, Code> value;

    const Data* data() const { return std::get_if<Data>(&value); }
    const Code* code() const { return std::get_if<Code>(&value); }
    friend bool operator==(const NotificationReceiptAnswer&, const NotificationReceiptAnswer&) = default;
};

// The answer of 0xBA.
struct MarkingNotificationStatus {
    std::uint8_t status = 0;
    std::uint16_t unsent_count = 0;
    std::uint32_t first_unsent_number = 0;
    std::uint32_t first_unsent_time = 0;  // Unix time; 0 when the drive gives no date
    std::uint8_t last_byte = 0;

    friend bool operator==(const MarkingNotificationStatus&, const MarkingNotificationStatus&) = default;
};

// The answer of 0xD3: the stored notifications still to read out first, then three numbers
// passed on unread.
struct NotificationExportInfo {
    std::uint16_t remaining = 0;
    std::uint32_t second = 0;
    std::uint16_t third = 0;
    std::uint32_t fourth = 0;

    friend bool operator==(const NotificationExportInfo&, const NotificationExportInfo&) = default;
};

// A stored notification read out with 0xD4 and 0xD5.
struct StoredNotification {
    std::uint32_t number = 0;
    std::vector<std::uint8_t> bytes;

    friend bool operator==(const StoredNotification&, const StoredNotification&) = default;
};

// The code fields of marking data kind 1 (record 2007), each written when given.
struct MarkingCodeData {
    std::optional<std::vector<std::uint8_t>> code;  // 2000
    std::optional<std::uint8_t> codeType;           // 2100
    std::optional<std::string> productId;           // 2101
    std::optional<std::uint8_t> assignedStatus;     // 2110
};

// 0xB1: passes a code (type, the code's bytes, and for types 2 and 4 two more bytes of the parsed
// code); the drive's two-byte check result.
std::expected<std::array<std::uint8_t, 2>, KktCommandError> send_marking_code(
    kkt_session::OpenSession& session, std::uint8_t code_type, std::span<const std::uint8_t> code,
    std::optional<std::array<std::uint8_t, 2>> parsed = std::nullopt);

// 0xB2: accepts (the drive's byte) or rejects (nothing) the code passed last.
std::expected<std::optional<std::uint8_t>, KktCommandError> confirm_marking_code(kkt_session::OpenSession& session,
                                                                                 bool accept);

// 0xB3: clears the drive's table of checked codes.
std::expected<void, KktCommandError> command_0xb3(kkt_session::OpenSession& session);

// 0xB5: the request for the marking system; its payload is check_request_payload(request).
std::expected<std::vector<std::uint8_t>, KktCommandError> build_check_request(kkt_session::OpenSession& session,
                                                                              const CheckRequest& request);
std::vector<std::uint8_t> check_request_payload(const CheckRequest& request);

// 0xB6: hands the marking system's answer to the drive.
std::expected<MarkingAnswerResult, KktCommandError> pass_check_answer(kkt_session::OpenSession& session,
                                                                      std::span<const std::uint8_t> answer);

// 0xB7: marking data of kind 1 (a code), 2 (its item) or 3 (the receipt), in one request.
std::expected<void, KktCommandError> send_marking_data(kkt_session::OpenSession& session, std::uint8_t kind,
                                                       std::span<const std::uint8_t> tlv);
// The TLV of the three kinds.
std::vector<std::uint8_t> code_marking_data(const MarkingCodeData& data);
std::vector<std::uint8_t> item_marking_data(const docs_parser::ffd4::Item& item);
std::vector<std::uint8_t> receipt_marking_data(const docs_parser::ffd4::Receipt& receipt);
std::vector<std::uint8_t> receipt_marking_data(const docs_parser::ffd4::ReceiptCorrection& receipt);

// 0xBA. The answer must be exactly 13 bytes.
std::expected<MarkingNotificationStatus, KktCommandError> get_notification_status(kkt_session::OpenSession& session);

// The next notification for the marking system: 0xBB (the length, exactly 2 bytes), 0xBC per block
// of up to 1536 bytes, 0xBE. Reply classes are judged on 0xBB only; the blocks and the end go by
// the link and the drive's answer code. A block that fails is followed by 0xBD, so the drive is
// not left in the middle of a read; the block's error is the result whatever 0xBD gives. A failed
// 0xBB or 0xBE sends no 0xBD.
std::expected<std::vector<std::uint8_t>, KktCommandError> read_notification(kkt_session::OpenSession& session);

// 0xBD.
std::expected<void, KktCommandError> command_0xbd(kkt_session::OpenSession& session);

// 0xBF: hands the marking system's answer to a notification to the drive, with the result byte
// split off as for 0xB6. The notification exchange reads the answer whole instead
// (send_notification_receipt).
std::expected<MarkingAnswerResult, KktCommandError> pass_notification_answer(kkt_session::OpenSession& session,
                                                                             std::span<const std::uint8_t> answer);

// 0xBF with the marking system's receipt, unchanged. An empty answer is WrongResponseLength;
// answer code 0x20 gives Code with the first byte, codes 0x00 and 0x30 Data with the whole payload.
std::expected<NotificationReceiptAnswer, KktCommandError> send_notification_receipt(kkt_session::OpenSession& session,
                                                                                    std::vector<std::uint8_t> receipt);

// 0xD0: the key request for the key server.
std::expected<std::vector<std::uint8_t>, KktCommandError> make_key_request(kkt_session::OpenSession& session);

// 0xD1: hands the key server's answer to the drive; the status: 0 for answer code 0x00, 1 for
// 0x30, and for 0x20 the answer's first byte.
std::expected<std::uint8_t, KktCommandError> pass_key_answer(kkt_session::OpenSession& session,
                                                             std::span<const std::uint8_t> answer);

// 0xD7 with 0: the key update status byte; with 1: the key server's address as the drive keeps
// it (1 to 128 bytes), or nothing when the drive does not know the command.
std::expected<std::variant<std::uint8_t, std::optional<std::string>>, KktCommandError> command_0xd7(
    kkt_session::OpenSession& session, std::uint8_t argument);
std::expected<std::uint8_t, KktCommandError> get_key_update_status(kkt_session::OpenSession& session);
std::expected<std::optional<std::string>, KktCommandError> get_key_server_address(kkt_session::OpenSession& session);

// 0xD3. The answer must be exactly 12 bytes.
std::expected<NotificationExportInfo, KktCommandError> command_0xd3(kkt_session::OpenSession& session,
                                                                   std::uint8_t argument);

// 0xD4 (nothing on "no data", else exactly 6 bytes: length and number), then 0xD5 per block.
std::expected<std::optional<StoredNotification>, KktCommandError> read_stored_notification(
    kkt_session::OpenSession& session, std::uint8_t argument);

// 0xD6 with 0, or with 1, `number` and `checksum` (confirms the export of a stored notification).
std::expected<void, KktCommandError> command_0xd6(kkt_session::OpenSession& session,
                                                  std::optional<std::pair<std::uint32_t, std::uint16_t>> confirm);

// 0xD6 with 0, its answer read: exactly 6 bytes, the number at bytes 2 to 5.
std::expected<std::uint32_t, KktCommandError> get_notification_to_confirm(kkt_session::OpenSession& session);

// The names the marking procedures use.
inline std::expected<void, KktCommandError> clear_check_results(kkt_session::OpenSession& session) {
    return command_0xb3(session);
}
inline std::expected<std::vector<std::uint8_t>, KktCommandError> form_code_request(kkt_session::OpenSession& session,
                                                                                   const CheckRequest& request) {
    return build_check_request(session, request);
}
inline std::expected<MarkingNotificationStatus, KktCommandError> get_marking_status(
    kkt_session::OpenSession& session) {
    return get_notification_status(session);
}
inline std::expected<NotificationExportInfo, KktCommandError> begin_notification_export(
    kkt_session::OpenSession& session, std::uint8_t argument) {
    return command_0xd3(session, argument);
}
inline std::expected<std::optional<StoredNotification>, KktCommandError> read_export_notification(
    kkt_session::OpenSession& session, std::uint8_t argument) {
    return read_stored_notification(session, argument);
}
inline std::expected<void, KktCommandError> confirm_notification_export(kkt_session::OpenSession& session,
                                                                        std::uint32_t number, std::uint16_t checksum) {
    return command_0xd6(session, std::pair{number, checksum});
}

}  // namespace kkt_commands::fs::marking
