/*
 * Builds and parses the test container bodies. Each layout begins with a magic: three letters and
 * a version byte, or the bare "KEY" for key requests. A little-endian number or a length-prefixed
 * code comes next, then the payload. Builders append fields to a fresh vector. Parsers check the
 * magic and the minimum size, give nullopt on any mismatch and copy the trailing bytes out. The
 * helpers in detail_bodies are shared by each builder and its parser, so both use the same
 * offsets.
 */
#include "ofd_bodies/bodies.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace ofd_bodies {

namespace detail_bodies {

using Magic = std::array<std::uint8_t, 4>;

// The magics differ in their letters, so no parser accepts another layout's body; numbers or code
// lengths start at offset 4, right after the version byte.
constexpr Magic kOperatorMessage{'O', 'F', 'D', 0x01};
constexpr Magic kOperatorReceipt{'R', 'C', 'P', 0x01};
constexpr Magic kNotification{'N', 'T', 'F', 0x01};
constexpr Magic kNotificationReceipt{'N', 'R', 'C', 0x01};
constexpr Magic kCodeCheckRequest{'C', 'C', 'Q', 0x01};
constexpr Magic kCodeCheckAnswer{'C', 'C', 'A', 0x01};
// Three bytes with no version byte, so any body beginning with "KEY" counts as a key request.
constexpr std::array<std::uint8_t, 3> kKeyRequest{'K', 'E', 'Y'};
constexpr Magic kKeyAnswer{'K', 'A', 'N', 0x01};
// The kind byte of a code check answer: 0 means records follow, 1 means no data and nothing after
// it.
constexpr std::uint8_t kNoData = 1;

void put_u16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put_u32(Bytes& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Reads bytes at to at+3 as little-endian; each caller first checks that the body is at least at+4
// bytes long.
std::uint32_t get_u32(ByteView b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

bool starts_with(ByteView body, ByteView prefix) {
    return body.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), body.begin());
}

// Magic and a code of one length byte: the head of the code check layouts.
Bytes code_head(const Magic& magic, ByteView code) {
    Bytes out(magic.begin(), magic.end());
    // The cast keeps only the low byte, so a code must be at most 255 bytes for code_of to find
    // where it ends.
    out.push_back(static_cast<std::uint8_t>(code.size()));
    out.insert(out.end(), code.begin(), code.end());
    return out;
}

// The code of a code check layout and the offset of what follows it.
std::optional<std::pair<Bytes, std::size_t>> code_of(const Magic& magic, ByteView body) {
    if (body.size() < 5 || !starts_with(body, magic)) return std::nullopt;
    // body[4] is the code length; for example, length 4 gives end 9, the offset of whatever
    // follows the code.
    const std::size_t end = 5 + body[4];
    if (body.size() < end) return std::nullopt;
    return std::pair{Bytes(body.begin() + 5, body.begin() + static_cast<std::ptrdiff_t>(end)), end};
}

// Magic and a number: the head every numbered layout shares.
Bytes head(const Magic& magic, std::uint32_t number) {
    Bytes out(magic.begin(), magic.end());
    put_u32(out, number);
    return out;
}

}  // namespace detail_bodies

using namespace detail_bodies;

void append_record(Bytes& out, std::uint16_t tag, ByteView value) {
    put_u16(out, tag);
    // The length field is 16 bits, so one value holds at most 65535 bytes.
    put_u16(out, static_cast<std::uint16_t>(value.size()));
    out.insert(out.end(), value.begin(), value.end());
}

void append_record_u8(Bytes& out, std::uint16_t tag, std::uint8_t value) {
    const std::uint8_t v[] = {value};
    append_record(out, tag, v);
}

Bytes operator_message(std::uint32_t document, ByteView content) {
    Bytes out = head(kOperatorMessage, document);
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

std::optional<OperatorMessage> parse_operator_message(ByteView body) {
    if (body.size() < 8 || !starts_with(body, kOperatorMessage)) return std::nullopt;
    // The content is everything after the eight-byte head, and may be empty.
    return OperatorMessage{get_u32(body, 4), Bytes(body.begin() + 8, body.end())};
}

Bytes operator_receipt(std::uint32_t document) { return head(kOperatorReceipt, document); }

std::optional<std::uint32_t> parse_operator_receipt(ByteView body) {
    // A receipt is exactly eight bytes, so trailing bytes after the number make the body
    // unparseable.
    if (body.size() != 8 || !starts_with(body, kOperatorReceipt)) return std::nullopt;
    return get_u32(body, 4);
}

Bytes notification(std::uint32_t number, ByteView content) {
    Bytes out = head(kNotification, number);
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

std::optional<Notification> parse_notification(ByteView body) {
    if (body.size() < 8 || !starts_with(body, kNotification)) return std::nullopt;
    return Notification{get_u32(body, 4), Bytes(body.begin() + 8, body.end())};
}

Bytes notification_receipt(std::uint32_t number, std::uint8_t refusal, ByteView records) {
    Bytes out = head(kNotificationReceipt, number);
    // The refusal byte sits at offset 8, and the records start at offset 9.
    out.push_back(refusal);
    out.insert(out.end(), records.begin(), records.end());
    return out;
}

std::optional<NotificationReceipt> parse_notification_receipt(ByteView body) {
    if (body.size() < 9 || !starts_with(body, kNotificationReceipt)) return std::nullopt;
    return NotificationReceipt{get_u32(body, 4), body[8], Bytes(body.begin() + 9, body.end())};
}

Bytes code_check_request(ByteView code, ByteView records) {
    Bytes out = code_head(kCodeCheckRequest, code);
    out.insert(out.end(), records.begin(), records.end());
    return out;
}

std::optional<CodeCheckRequest> parse_code_check_request(ByteView body) {
    auto code = code_of(kCodeCheckRequest, body);
    if (!code) return std::nullopt;
    // Everything after the code is taken as the request's records, possibly none.
    const auto rest = body.subspan(code->second);
    return CodeCheckRequest{std::move(code->first), Bytes(rest.begin(), rest.end())};
}

Bytes code_check_answer(ByteView code, bool no_data, ByteView records) {
    Bytes out = code_head(kCodeCheckAnswer, code);
    out.push_back(no_data ? kNoData : 0);
    // A no-data answer drops `records` entirely, so its kind byte is the last byte of the body.
    if (!no_data) out.insert(out.end(), records.begin(), records.end());
    return out;
}

std::optional<CodeCheckAnswer> parse_code_check_answer(ByteView body) {
    auto code = code_of(kCodeCheckAnswer, body);
    // A body that ends right after the code lacks the kind byte and is rejected.
    if (!code || body.size() == code->second) return std::nullopt;
    const std::uint8_t kind = body[code->second];
    const auto rest = body.subspan(code->second + 1);
    // Rejects kinds above 1, and a no-data answer with trailing bytes, accepting exactly what
    // code_check_answer can write.
    if (kind > kNoData || (kind == kNoData && !rest.empty())) return std::nullopt;
    return CodeCheckAnswer{std::move(code->first), kind == kNoData, Bytes(rest.begin(), rest.end())};
}

Bytes key_request(ByteView drive_number) {
    // Sized up front: inserting into a fresh vector trips a false overflow warning of g++ 12.
    Bytes out(kKeyRequest.size() + drive_number.size());
    // The inner copy returns the position just after "KEY", where the drive number is then copied.
    std::ranges::copy(drive_number, std::ranges::copy(kKeyRequest, out.begin()).out);
    return out;
}

bool is_key_request(ByteView body) { return starts_with(body, kKeyRequest); }

std::optional<Bytes> parse_key_request(ByteView body) {
    // The drive number is everything after the three-byte prefix, and may be empty.
    if (!is_key_request(body)) return std::nullopt;
    return Bytes(body.begin() + 3, body.end());
}

Bytes key_answer(const KeyAnswer& answer) {
    Bytes out(kKeyAnswer.begin(), kKeyAnswer.end());
    out.push_back(static_cast<std::uint8_t>(answer.outcome));
    out.push_back(answer.status);
    out.insert(out.end(), answer.drive_number.begin(), answer.drive_number.end());
    return out;
}

std::optional<KeyAnswer> parse_key_answer(ByteView body) {
    // Outcome bytes above refused (2) are rejected, so the cast below always names a KeyOutcome
    // enumerator.
    if (body.size() < 6 || !starts_with(body, kKeyAnswer) || body[4] > static_cast<std::uint8_t>(KeyOutcome::refused)) {
        return std::nullopt;
    }
    return KeyAnswer{static_cast<KeyOutcome>(body[4]), body[5], Bytes(body.begin() + 6, body.end())};
}

}  // namespace ofd_bodies
