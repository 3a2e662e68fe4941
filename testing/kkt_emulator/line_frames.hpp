#pragma once
// The register's side of the serial frames: it cuts request bodies out of the line and frames
// its answers. Written apart from the service's codec on purpose, so that the two check each
// other instead of sharing a mistake.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kkt_emulator {

using Bytes = std::vector<std::uint8_t>;

// A request as the register understood it.
struct RequestFrame {
    std::uint16_t frame_id = 0;
    std::uint16_t command = 0;  // low byte class, high byte code
    Bytes payload;

    std::uint8_t klass() const { return static_cast<std::uint8_t>(command & 0xFF); }
    std::uint8_t code() const { return static_cast<std::uint8_t>(command >> 8); }
    friend bool operator==(const RequestFrame&, const RequestFrame&) = default;
};

// An answer before framing.
struct AnswerFrame {
    std::uint16_t frame_id = 0;
    std::uint8_t klass = 0;  // reply class
    std::uint8_t code = 0;   // answer code
    Bytes payload;
};

// Collects frame bodies from the bytes of the line: STX starts a body (also inside one), ESC
// takes the next byte as data, ETX ends the body.
class LineReader {
public:
    // Appends every body completed by `bytes` to `bodies`.
    void feed(std::span<const std::uint8_t> bytes, std::vector<Bytes>& bodies);

private:
    bool in_frame_ = false;
    bool escaped_ = false;
    Bytes body_;
};

// The request in a body, or nullopt when the body is short, its length field is wrong or its
// CRC does not match.
std::optional<RequestFrame> parse_request(std::span<const std::uint8_t> body);

// Ways to spoil an answer on its way out.
enum class Damage { none, bad_crc, short_body, bad_length };

// STX, the escaped body of `answer` (with `damage` applied), ETX.
Bytes frame_answer(const AnswerFrame& answer, Damage damage = Damage::none);

}  // namespace kkt_emulator
