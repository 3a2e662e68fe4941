/*
 * Wraps the fiscal drive's marking commands for an open session. Each wrapper builds a payload,
 * sends it through send in the fiscal drive class, and lets run apply judge: reply class 3 becomes
 * MarkingIsNotSupported, any other non-zero class becomes KktError, and check_fs_answer rules on
 * the rest. The wrapper then checks the answer's length and reads its fields with the detail
 * helpers. Two reads take several calls in a fixed order: a notification is opened with 0xBB, read
 * in 0xBC blocks and ended with 0xBE, and a stored notification is opened with 0xD4 and read in
 * 0xD5 blocks.
 */
#include "kkt_commands/fs/marking.hpp"

#include "kkt_commands/answer_fields.hpp"
#include "kkt_commands/command.hpp"

namespace kkt_commands::fs::marking {

namespace {

using detail::Bytes;
using Response = kkt_session::Response;

// Reply class that judge turns into MarkingIsNotSupported. command_0xd7 with argument 1 reads it
// as having no key server.
constexpr std::uint8_t kNoMarkingSupport = 0x03;
// Drive answer code, compared after masking the high bit. Only command_0xd7 with argument 1 uses
// it, to mean no key server.
constexpr std::uint8_t kUnknownCommand = 0x01;
// Answer code, compared after masking the high bit, for an answer that carries only its first byte
// and no data.
constexpr std::uint8_t kPartialSuccess = 0x20;
// Longest key server address accepted, in bytes. A longer payload is a WrongResponseLength.
constexpr std::size_t kLongestKeyServer = 128;

// Sends a marking command in the fiscal drive class without judging the answer. Callers that need
// to see the reply class before judging use this directly.
std::expected<Response, KktCommandError> send(kkt_session::OpenSession& session, std::uint8_t code,
                                              Bytes payload = {}) {
    return execute(session, command_id(kFiscalDriveClass, code), std::move(payload));
}

// The answer rule of the marking commands, after a command's own rules.
std::expected<void, KktCommandError> judge(const Response& response) {
    // The class-3 test must come before the general non-zero test, or unsupported marking would be
    // reported as a plain KktError.
    if (response.klass == kNoMarkingSupport) return std::unexpected(MarkingIsNotSupported{});
    if (response.klass != 0) return std::unexpected(KktError{response.klass});
    return check_fs_answer(response);
}

std::expected<Response, KktCommandError> run(kkt_session::OpenSession& session, std::uint8_t code,
                                             Bytes payload = {}) {
    auto response = send(session, code, std::move(payload));
    if (!response) return response;
    if (auto judged = judge(*response); !judged) return std::unexpected(std::move(judged.error()));
    return response;
}

// Runs a command for its verdict alone: an answer that passes judging is dropped, whatever payload
// it carries.
std::expected<void, KktCommandError> run_unread(kkt_session::OpenSession& session, std::uint8_t code,
                                                Bytes payload = {}) {
    auto response = run(session, code, std::move(payload));
    if (!response) return std::unexpected(std::move(response.error()));
    return {};
}

// Used by 0xB6 and 0xBF. Both send the answer from outside as is and get the result byte plus
// optional data back.
std::expected<MarkingAnswerResult, KktCommandError> pass_answer(kkt_session::OpenSession& session, std::uint8_t code,
                                                                std::span<const std::uint8_t> answer) {
    auto response = run(session, code, Bytes(answer.begin(), answer.end()));
    if (!response) return std::unexpected(std::move(response.error()));
    const auto& p = response->payload;
    // The drive always puts its result byte first; an answer without one has nothing to give.
    if (p.empty()) return std::unexpected(WrongResponseLength{});
    MarkingAnswerResult result{p[0], std::nullopt};
    // Example: payload {5, a, b} under code 0xA0 gives {5, none} because 0xA0 & 0x7F is 0x20;
    // under any code outside the partial one it gives {5, {a, b}}.
    if ((response->code & 0x7F) != kPartialSuccess) result.data = Bytes(p.begin() + 1, p.end());
    return result;
}

// Reads `length` bytes with block command `code`, one range descriptor each.
std::expected<Bytes, KktCommandError> read_blocks(kkt_session::OpenSession& session, std::uint8_t code,
                                                  std::uint16_t length) {
    Bytes buffer;
    buffer.reserve(length);
    // Each chunk is a range descriptor payload of at most kNotificationBlockSize. Blocks are
    // appended in order, and the first failure drops what has been read so far.
    for (auto& range : split_in_chunks(length, kNotificationBlockSize)) {
        auto block = run(session, code, std::move(range));
        if (!block) return std::unexpected(std::move(block.error()));
        buffer.insert(buffer.end(), block->payload.begin(), block->payload.end());
    }
    return buffer;
}

}  // namespace

namespace detail_marking {

// A command of the notification read after its first: the link and the drive's answer code
// decide, the reply class is not looked at.
std::expected<Response, KktCommandError> send_checked(kkt_session::OpenSession& session, std::uint8_t code,
                                                      Bytes payload = {}) {
    // Unlike run, no reply class is examined here, so class 3 does not become
    // MarkingIsNotSupported during a notification read.
    auto response = send(session, code, std::move(payload));
    if (!response) return response;
    if (auto checked = check_fs_answer(*response); !checked) return std::unexpected(std::move(checked.error()));
    return response;
}

}  // namespace detail_marking

std::expected<std::array<std::uint8_t, 2>, KktCommandError> send_marking_code(
    kkt_session::OpenSession& session, std::uint8_t code_type, std::span<const std::uint8_t> code,
    std::optional<std::array<std::uint8_t, 2>> parsed) {
    // The payload is the code type, then the code's length as one byte, then the code.
    Bytes payload{code_type, static_cast<std::uint8_t>(code.size())};
    payload.insert(payload.end(), code.begin(), code.end());
    // The two parsed bytes go only with code types 2 and 4. For other types a given parsed value
    // is ignored.
    if ((code_type == 2 || code_type == 4) && parsed) payload.insert(payload.end(), parsed->begin(), parsed->end());
    auto response = run(session, 0xB1, std::move(payload));
    if (!response) return std::unexpected(std::move(response.error()));
    // The answer must be exactly two bytes, returned in order.
    if (response->payload.size() != 2) return std::unexpected(WrongResponseLength{});
    return std::array<std::uint8_t, 2>{response->payload[0], response->payload[1]};
}

std::expected<std::optional<std::uint8_t>, KktCommandError> confirm_marking_code(kkt_session::OpenSession& session,
                                                                                 bool accept) {
    // A one-byte flag: 1 accepts the code, 0 rejects it.
    auto response = run(session, 0xB2, {static_cast<std::uint8_t>(accept ? 1 : 0)});
    if (!response) return std::unexpected(std::move(response.error()));
    const auto& p = response->payload;
    // An accepted code must come back with exactly one byte, which is returned. A rejected one
    // must come back empty and gives an empty optional.
    if (p.size() != (accept ? 1u : 0u)) return std::unexpected(WrongResponseLength{});
    if (!accept) return std::nullopt;
    return p[0];
}

std::expected<void, KktCommandError> command_0xb3(kkt_session::OpenSession& session) {
    return run_unread(session, 0xB3);
}

std::expected<std::vector<std::uint8_t>, KktCommandError> build_check_request(kkt_session::OpenSession& session,
                                                                              const CheckRequest& request) {
    // The request payload is built by check_request_payload, and the drive's answer is returned
    // unchanged.
    auto response = run(session, 0xB5, check_request_payload(request));
    if (!response) return std::unexpected(std::move(response.error()));
    return std::move(response->payload);
}

std::expected<MarkingAnswerResult, KktCommandError> pass_check_answer(kkt_session::OpenSession& session,
                                                                      std::span<const std::uint8_t> answer) {
    return pass_answer(session, 0xB6, answer);
}

std::expected<void, KktCommandError> send_marking_data(kkt_session::OpenSession& session, std::uint8_t kind,
                                                       std::span<const std::uint8_t> tlv) {
    // The kind byte comes first, then the TLV records unchanged.
    Bytes payload{kind};
    payload.insert(payload.end(), tlv.begin(), tlv.end());
    return run_unread(session, 0xB7, std::move(payload));
}

std::expected<MarkingNotificationStatus, KktCommandError> get_notification_status(kkt_session::OpenSession& session) {
    constexpr std::size_t kLength = 13;
    auto response = run(session, 0xBA);
    if (!response) return std::unexpected(std::move(response.error()));
    const std::span<const std::uint8_t> p = response->payload;
    if (p.size() != kLength) return std::unexpected(WrongResponseLength{});
    // Bytes 7 to 11 hold the first date-time, and the whole payload goes along with them. Byte 12
    // is the last field, so the fields cover all 13 bytes.
    auto first_time = detail::drive_date_time(p.subspan(7, 5), p);
    if (!first_time) return std::unexpected(std::move(first_time.error()));
    // Byte 0, a u16 at offset 1, a u32 at offset 3, the date-time and byte 12, in that order.
    return MarkingNotificationStatus{p[0], detail::get_u16(p, 1), detail::get_u32(p, 3), *first_time, p[12]};
}

std::expected<std::vector<std::uint8_t>, KktCommandError> read_notification(kkt_session::OpenSession& session) {
    auto opened = run(session, 0xBB);
    if (!opened) return std::unexpected(std::move(opened.error()));
    // The open answer is exactly two bytes: the notification's length, which sets how many bytes
    // the 0xBC blocks must bring.
    if (opened->payload.size() != 2) return std::unexpected(WrongResponseLength{});
    const auto length = detail::get_u16(opened->payload, 0);

    Bytes notification;
    notification.reserve(length);
    for (auto& range : split_in_chunks(length, kNotificationBlockSize)) {
        auto block = detail_marking::send_checked(session, 0xBC, std::move(range));
        if (!block) {
            (void)command_0xbd(session);  // the read must not stay open; its own outcome changes nothing
            return std::unexpected(std::move(block.error()));
        }
        notification.insert(notification.end(), block->payload.begin(), block->payload.end());
    }
    // A failed end returns its error without sending 0xBD.
    if (auto ended = detail_marking::send_checked(session, 0xBE); !ended) {
        return std::unexpected(std::move(ended.error()));
    }
    return notification;
}

std::expected<void, KktCommandError> command_0xbd(kkt_session::OpenSession& session) {
    return run_unread(session, 0xBD);
}

// Shares command 0xBF with send_notification_receipt. Here the first byte is split off as the
// result and the rest is the data.
std::expected<MarkingAnswerResult, KktCommandError> pass_notification_answer(kkt_session::OpenSession& session,
                                                                             std::span<const std::uint8_t> answer) {
    return pass_answer(session, 0xBF, answer);
}

std::expected<NotificationReceiptAnswer, KktCommandError> send_notification_receipt(kkt_session::OpenSession& session,
                                                                                    std::vector<std::uint8_t> receipt) {
    auto response = run(session, 0xBF, std::move(receipt));
    if (!response) return std::unexpected(std::move(response.error()));
    auto& p = response->payload;
    if (p.empty()) return std::unexpected(WrongResponseLength{});
    using Answer = NotificationReceiptAnswer;
    // A partial answer gives only its first byte as a code. Any other answer gives the whole
    // payload, first byte included, as data.
    if ((response->code & 0x7F) == kPartialSuccess) return Answer{Answer::Code{p[0]}};
    return Answer{Answer::Data{std::move(p)}};
}

std::expected<std::vector<std::uint8_t>, KktCommandError> make_key_request(kkt_session::OpenSession& session) {
    auto response = run(session, 0xD0);
    if (!response) return std::unexpected(std::move(response.error()));
    // The drive's payload is returned as is, with no length check.
    return std::move(response->payload);
}

std::expected<std::uint8_t, KktCommandError> pass_key_answer(kkt_session::OpenSession& session,
                                                             std::span<const std::uint8_t> answer) {
    auto response = run(session, 0xD1, Bytes(answer.begin(), answer.end()));
    if (!response) return std::unexpected(std::move(response.error()));
    // Under 0x20 the result is the first payload byte, which must be present. Under 0x30 it is 1,
    // and under any other code it is 0.
    switch (response->code & 0x7F) {
    case kPartialSuccess:
        if (response->payload.empty()) return std::unexpected(WrongResponseLength{});
        return response->payload[0];
    case 0x30: return 1;
    default: return 0;
    }
}

std::expected<std::variant<std::uint8_t, std::optional<std::string>>, KktCommandError> command_0xd7(
    kkt_session::OpenSession& session, std::uint8_t argument) {
    using Result = std::variant<std::uint8_t, std::optional<std::string>>;
    auto response = send(session, 0xD7, {argument});
    if (!response) return std::unexpected(std::move(response.error()));
    // Only for argument 1, class 3 or unknown command 0x01 means no key server and gives an empty
    // optional before judging. For other arguments judge turns them into errors.
    if (argument == 1 && (response->klass == kNoMarkingSupport ||
                          (response->klass == 0 && (response->code & 0x7F) == kUnknownCommand))) {
        return Result(std::optional<std::string>());
    }
    if (auto judged = judge(*response); !judged) return std::unexpected(std::move(judged.error()));
    const auto& p = response->payload;
    if (argument == 1) {
        // An address must be 1 to 128 bytes, and the bytes are converted to UTF-8 lossily.
        if (p.empty() || p.size() > kLongestKeyServer) return std::unexpected(WrongResponseLength{});
        return Result(std::optional<std::string>(detail::utf8_lossy(p)));
    }
    // For other arguments the first byte is the result and any later bytes are ignored.
    if (p.empty()) return std::unexpected(WrongResponseLength{});
    return Result(p[0]);
}

std::expected<std::uint8_t, KktCommandError> get_key_update_status(kkt_session::OpenSession& session) {
    auto answer = command_0xd7(session, 0);
    if (!answer) return std::unexpected(std::move(answer.error()));
    // Argument 0 always takes the one-byte path of command_0xd7, so the uint8_t alternative is the
    // one held.
    return std::get<std::uint8_t>(*answer);
}

std::expected<std::optional<std::string>, KktCommandError> get_key_server_address(kkt_session::OpenSession& session) {
    auto answer = command_0xd7(session, 1);
    if (!answer) return std::unexpected(std::move(answer.error()));
    // Argument 1 returns only the optional string alternative, so this get always matches.
    return std::get<std::optional<std::string>>(std::move(*answer));
}

std::expected<NotificationExportInfo, KktCommandError> command_0xd3(kkt_session::OpenSession& session,
                                                                   std::uint8_t argument) {
    constexpr std::size_t kLength = 12;
    auto response = run(session, 0xD3, {argument});
    if (!response) return std::unexpected(std::move(response.error()));
    const auto& p = response->payload;
    if (p.size() != kLength) return std::unexpected(WrongResponseLength{});
    // A u16 at offset 0, a u32 at offset 2, a u16 at offset 6 and a u32 at offset 8.
    return NotificationExportInfo{detail::get_u16(p, 0), detail::get_u32(p, 2), detail::get_u16(p, 6),
                                  detail::get_u32(p, 8)};
}

std::expected<std::optional<StoredNotification>, KktCommandError> read_stored_notification(
    kkt_session::OpenSession& session, std::uint8_t argument) {
    constexpr std::size_t kLength = 6;
    auto opened = send(session, 0xD4, {argument});
    if (!opened) return std::unexpected(std::move(opened.error()));
    // A no-data answer is checked before judging, so an empty store gives an empty optional and
    // not an error.
    if (detail::is_no_data(*opened)) return std::nullopt;
    if (auto judged = judge(*opened); !judged) return std::unexpected(std::move(judged.error()));
    const auto& p = opened->payload;
    if (p.size() != kLength) return std::unexpected(WrongResponseLength{});
    // The u16 at offset 0 is the notification's length, read in 0xD5 blocks. The u32 at offset 2
    // is kept beside the bytes.
    auto bytes = read_blocks(session, 0xD5, detail::get_u16(p, 0));
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    return StoredNotification{detail::get_u32(p, 2), std::move(*bytes)};
}

std::expected<void, KktCommandError> command_0xd6(kkt_session::OpenSession& session,
                                                  std::optional<std::pair<std::uint32_t, std::uint16_t>> confirm) {
    // Without a confirmation the payload is the single byte 0. With one it is 1, then the u32,
    // then the u16: seven bytes in all.
    Bytes payload{0x00};
    if (confirm) {
        payload = {0x01};
        detail::put_u32(payload, confirm->first);
        detail::put_u16(payload, confirm->second);
    }
    return run_unread(session, 0xD6, std::move(payload));
}

std::expected<std::uint32_t, KktCommandError> get_notification_to_confirm(kkt_session::OpenSession& session) {
    constexpr std::size_t kLength = 6;
    // Sends the same query as command_0xd6 with no confirmation, but reads the six-byte answer. It
    // returns the u32 at offset 2 and ignores the first two bytes.
    auto response = run(session, 0xD6, {0x00});
    if (!response) return std::unexpected(std::move(response.error()));
    if (response->payload.size() != kLength) return std::unexpected(WrongResponseLength{});
    return detail::get_u32(response->payload, 2);
}

}  // namespace kkt_commands::fs::marking
