#pragma once
// The drive's verdict on a code check, read from the data of its answer to the marking system's
// answer: TLV records from the first byte (tag u16 LE, length u16 LE, value).
//
// Tags 2100, 2102, 2105 and 2005 are unsigned numbers of length 1, 2 or 4 (little-endian; any
// other length reads as 0), kept as their low byte; tag 2101 is IBM866 text, trimmed of white
// space. Every other tag is skipped, a later record of a tag replaces an earlier one, and reading
// stops, without an error, when fewer than 4 bytes are left or a record runs past the end.
//
// The reader depends on the TLV reader and the text helpers alone (it is a fuzz target's code).

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace backend::marking {

struct CheckAnswerRecords {
  std::optional<std::string> product_id;        // 2101
  std::optional<std::uint8_t> code_type;        // 2100
  std::optional<std::uint8_t> processing_mode;  // 2102
  std::optional<std::uint8_t> processing_code;  // 2105
  std::optional<std::uint8_t> request_result;   // 2005

  friend bool operator==(const CheckAnswerRecords&, const CheckAnswerRecords&) = default;
};

CheckAnswerRecords read_check_answer_records(std::span<const std::uint8_t> data);

// The two shift flags a verdict can raise: bit 1 of tag 2112 when the request result (2005) is
// present with bits 1 and 3 clear, bit 0 of tag 2113 when the processing code (2105) is 1 or 2.
bool raises_tag2112_bit1(const std::optional<std::uint8_t>& request_result);
bool raises_tag2113_bit0(const std::optional<std::uint8_t>& processing_code);

}  // namespace backend::marking
