#pragma once
// Bodies of the containers that travel between the emulated fiscal drive and the fake operator /
// marking system. A real drive's bodies are opaque to the service; these test layouts only have to
// let each side tell whose message an answer is for:
//
//   operator message       "OFD" 01, document number u32 LE, the document's bytes
//   operator receipt       "RCP" 01, document number u32 LE
//   notification           "NTF" 01, notification number u32 LE, the notification's bytes
//   notification receipt   "NRC" 01, notification number u32 LE, refusal code u8 (0 = accepted),
//                          then the records the drive answers with (tag u16 LE, length u16 LE, value)
//   code check request     "CCQ" 01, code length u8, the code the drive checked last, then the
//                          request's records (the drive's 0xB5 records, unchanged)
//   code check answer      "CCA" 01, code length u8, the code, 0 and the records the drive hands
//                          back, or 1 alone: the marking system has no data on the code
//   key request            "KEY", the fiscal drive's number in IBM866
//   key answer             "KAN" 01, outcome u8 (0 keys complete, 1 more to come, 2 refused),
//                          status u8 (the refusal's; 0 otherwise), the drive's number in IBM866
//
// Both the emulator and the fakes use these helpers, so a change of layout is one edit here.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ofd_bodies {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

struct OperatorMessage {
    std::uint32_t document = 0;
    Bytes content;
};

struct Notification {
    std::uint32_t number = 0;
    Bytes content;
};

struct NotificationReceipt {
    std::uint32_t number = 0;
    std::uint8_t refusal = 0;  // 0: accepted; otherwise the code the drive answers with
    Bytes records;             // what the drive hands back as its answer when accepted
};

// One record: tag u16 LE, length u16 LE, value.
void append_record(Bytes& out, std::uint16_t tag, ByteView value);
void append_record_u8(Bytes& out, std::uint16_t tag, std::uint8_t value);

Bytes operator_message(std::uint32_t document, ByteView content);
std::optional<OperatorMessage> parse_operator_message(ByteView body);

Bytes operator_receipt(std::uint32_t document);
std::optional<std::uint32_t> parse_operator_receipt(ByteView body);  // the document it confirms

Bytes notification(std::uint32_t number, ByteView content);
std::optional<Notification> parse_notification(ByteView body);

Bytes notification_receipt(std::uint32_t number, std::uint8_t refusal, ByteView records);
std::optional<NotificationReceipt> parse_notification_receipt(ByteView body);

struct CodeCheckRequest {
    Bytes code;
    Bytes records;

    friend bool operator==(const CodeCheckRequest&, const CodeCheckRequest&) = default;
};

struct CodeCheckAnswer {
    Bytes code;            // the code the answer is for
    bool no_data = false;  // the marking system knows nothing to say about it
    Bytes records;         // what the drive hands back after its result byte

    friend bool operator==(const CodeCheckAnswer&, const CodeCheckAnswer&) = default;
};

// The code is at most 255 bytes (the drive takes no longer one).
Bytes code_check_request(ByteView code, ByteView records);
std::optional<CodeCheckRequest> parse_code_check_request(ByteView body);

Bytes code_check_answer(ByteView code, bool no_data, ByteView records);
std::optional<CodeCheckAnswer> parse_code_check_answer(ByteView body);

enum class KeyOutcome : std::uint8_t { done = 0, more = 1, refused = 2 };

struct KeyAnswer {
    KeyOutcome outcome = KeyOutcome::done;
    std::uint8_t status = 0;  // refused only
    Bytes drive_number;       // IBM866, as the request named it

    friend bool operator==(const KeyAnswer&, const KeyAnswer&) = default;
};

Bytes key_request(ByteView drive_number);
bool is_key_request(ByteView body);
// The drive number the request names.
std::optional<Bytes> parse_key_request(ByteView body);

Bytes key_answer(const KeyAnswer& answer);
std::optional<KeyAnswer> parse_key_answer(ByteView body);

}  // namespace ofd_bodies
